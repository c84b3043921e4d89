// Text may be selected only in fields the user types into and inside
// elements marked "allow-select"; everywhere else a drag selects nothing.

import { isTextInput } from './textFields';

function allowsSelection(node: EventTarget): boolean {
  if (node instanceof HTMLTextAreaElement) return true;
  if (isTextInput(node)) return true;
  return node instanceof Element && node.closest('.allow-select') !== null;
}

/** Whether a selection that starts with this event may go ahead. */
export function selectionAllowed(event: Event): boolean {
  const path = event.composedPath();
  const first = path[0];
  if (first instanceof HTMLElement && first.isContentEditable) return true;
  // A selection that starts in text starts on a text node; its parent decides.
  if (first instanceof Text && first.parentElement?.isContentEditable) return true;
  return path.some(allowsSelection);
}

function onSelectStart(event: Event) {
  if (!selectionAllowed(event)) event.preventDefault();
}

/** Installs the rule on the document; returns its remover. */
export function installSelectionRule(doc: Document = document): () => void {
  doc.addEventListener('selectstart', onSelectStart, true);
  return () => doc.removeEventListener('selectstart', onSelectStart, true);
}
