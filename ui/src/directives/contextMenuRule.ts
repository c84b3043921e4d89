// The web view's own context menu (cut, copy, paste) opens only over fields
// the user can type into; everywhere else it is suppressed so the page's own
// menus are the only ones the user sees.
import { isTextInput } from './textFields';

let installed = false;

function isEditableTextField(node: EventTarget): boolean {
  if (node instanceof HTMLTextAreaElement) return !node.disabled && !node.readOnly;
  if (isTextInput(node)) return !node.disabled && !node.readOnly;
  return false;
}

/** Whether the web view's own menu may open for this request. */
export function allowsNativeContextMenu(event: Event): boolean {
  const path = event.composedPath();
  const first = path[0];
  if (first instanceof HTMLElement && first.isContentEditable) return true;
  return path.some(isEditableTextField);
}

function onContextMenu(event: Event) {
  if (!allowsNativeContextMenu(event)) event.preventDefault();
}

/** Installs the rule on the document, at most once per page. */
export function installContextMenuRule(doc: Document = document): void {
  if (installed) return;
  installed = true;
  doc.addEventListener('contextmenu', onContextMenu, true);
}
