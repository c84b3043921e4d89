// Ctrl (or Meta) with "=" / keypad "+", "-" / keypad "-", and "0" step the
// interface scale everywhere, also while typing in a field. They go by the
// physical key so every keyboard layout gets them on the same keys.
import type { useLayoutStore } from '../stores/layout';

const ZOOM_IN = new Set(['Equal', 'NumpadAdd']);
const ZOOM_OUT = new Set(['Minus', 'NumpadSubtract']);
const ZOOM_RESET = new Set(['Digit0', 'Numpad0']);

/** Handles a scale shortcut; true when the key was one (its default is then suppressed). */
export function handleScaleShortcut(event: KeyboardEvent, layout: ReturnType<typeof useLayoutStore>): boolean {
  if (!event.ctrlKey) return false;
  if (ZOOM_IN.has(event.code)) layout.zoomIn();
  else if (ZOOM_OUT.has(event.code)) layout.zoomOut();
  else if (ZOOM_RESET.has(event.code)) layout.resetUiScale();
  else return false;
  event.preventDefault();
  return true;
}
