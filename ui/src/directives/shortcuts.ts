// The page-wide keys. The scale keys work everywhere; with the excluded-folders
// sheet open nothing else does; keys aimed at something the user types into or
// presses, or at selectable text, stay with it; the rest drive the list and
// the player.
import { handleScaleShortcut } from '../composables/useScaleShortcuts';
import type { useLayoutStore } from '../stores/layout';

export interface ShortcutTargets {
  layout: ReturnType<typeof useLayoutStore>;
  sheetOpen(): boolean;
  togglePlay(): void;
  navigate(step: number): void;
  toggleFavoriteActive(): void;
  selectAll(): void;
}

/** A key aimed here belongs to the element: fields, lists, buttons, editable or selectable text. */
export function keepsItsKeys(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (
    target instanceof HTMLInputElement ||
    target instanceof HTMLTextAreaElement ||
    target instanceof HTMLSelectElement ||
    target instanceof HTMLButtonElement
  ) {
    return true;
  }
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  return target.closest('.allow-select') !== null;
}

/** Handles one key press on the document. */
export function handleShortcut(event: KeyboardEvent, t: ShortcutTargets): void {
  if (handleScaleShortcut(event, t.layout)) return;
  if (t.sheetOpen()) return;
  if (keepsItsKeys(event.target)) return;
  const command = event.ctrlKey;
  let action: (() => void) | null = null;
  if (event.code === 'Space') action = t.togglePlay;
  else if (event.key === 'ArrowUp') action = () => t.navigate(-1);
  else if (event.key === 'ArrowDown') action = () => t.navigate(1);
  // The produced character: an upper-case D or A (Shift, Caps Lock) is not the shortcut.
  else if (command && event.key === 'd') action = t.toggleFavoriteActive;
  else if (command && event.key === 'a') action = t.selectAll;
  if (!action) return;
  event.preventDefault();
  action();
}

/** Listens on the document; returns the remover. */
export function installShortcuts(t: ShortcutTargets, doc: Document = document): () => void {
  const onKeyDown = (e: KeyboardEvent) => handleShortcut(e, t);
  doc.addEventListener('keydown', onKeyDown);
  return () => doc.removeEventListener('keydown', onKeyDown);
}
