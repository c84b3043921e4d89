// The drop-down panel of a filter pill: opened by its pill, placed below it
// (or above when it would not fit), invisible until placed, closed by a press
// outside the pill and the panel, by its popover counter, or by its owner.
import { nextTick, ref, watch, type Ref } from 'vue';
import { placeBelowOrAbove } from '../lib/popoverPlacement';
import { useOutsidePress } from './useOutsidePress';

export function usePillPanel(pill: Ref<HTMLElement | null>, panel: Ref<HTMLElement | null>, signal: Ref<number>) {
  const open = ref(false);
  const placed = ref(false);
  const position = ref({ left: 0, top: 0 });

  function place() {
    const anchor = pill.value?.getBoundingClientRect();
    const box = panel.value?.getBoundingClientRect();
    if (!anchor || !box) return;
    position.value = placeBelowOrAbove(anchor, box, { width: window.innerWidth, height: window.innerHeight });
    placed.value = true;
  }

  async function show() {
    placed.value = false;
    open.value = true;
    await nextTick();
    place();
  }

  function close() {
    open.value = false;
    placed.value = false;
  }

  watch(signal, close);
  useOutsidePress(open, () => [pill.value, panel.value], close);

  return { open, placed, position, show, close };
}
