// Keeps a point of a popover on the same spot of the screen through the
// interface scale's steps: the window zooms the page and moves its edges, and
// the popover, placed from the page's right and bottom edges, would move with
// them. The point is where the pointer last pressed inside it (the control it
// pressed), else the popover's centre; the popover is shifted so that this
// point stays where it was, as far as the page has room for it.
import { onBeforeUnmount, onMounted, ref, watch, type Ref } from 'vue';
import { distanceAfterStep, type EdgeDistance, type ScaleStep } from '../lib/windowRect';

interface Shift {
  x: number;
  y: number;
}

/** The shift kept within [low, high]; the low end wins when the range is empty (a popover larger than the page). */
function within(value: number, low: number, high: number): number {
  return Math.max(low, Math.min(value, high));
}

export function useStayOnScreen(el: Ref<HTMLElement | null>, step: () => ScaleStep | null) {
  const shift = ref<Shift>({ x: 0, y: 0 });
  let wanted: Shift = { x: 0, y: 0 };
  let held: EdgeDistance | null = null;

  /** The point to keep: a press inside the popover. */
  function hold(event: PointerEvent) {
    held = { right: innerWidth - event.clientX, bottom: innerHeight - event.clientY };
  }

  function reset() {
    held = null;
    wanted = { x: 0, y: 0 };
    shift.value = { x: 0, y: 0 };
  }

  // The wanted shift, kept inside the page as it is now. A popover that sits
  // by the page's edge (the settings popover by the corner) may need all the
  // room there is, so no margin is kept.
  function place() {
    const box = el.value?.getBoundingClientRect();
    if (!box) return;
    const [left, right] = [box.left - shift.value.x, box.right - shift.value.x];
    const [top, bottom] = [box.top - shift.value.y, box.bottom - shift.value.y];
    shift.value = {
      x: within(wanted.x, -left, Math.max(-left, innerWidth - right)),
      y: within(wanted.y, -top, Math.max(-top, innerHeight - bottom)),
    };
  }

  watch(step, (s) => {
    const box = el.value?.getBoundingClientRect();
    if (!s || !box) return;
    const before = held ?? { right: innerWidth - (box.left + box.right) / 2, bottom: innerHeight - (box.top + box.bottom) / 2 };
    const after = distanceAfterStep(before, s);
    // Shifting right by d brings the point d closer to the right edge; from
    // where the popover is, which the room of the page may have limited.
    const now = shift.value;
    wanted = { x: now.x + before.right - after.right, y: now.y + before.bottom - after.bottom };
    held = after;
    place();
  });

  // The window's new size may reach the page after the step: keep it inside.
  const onResize = () => place();
  onMounted(() => addEventListener('resize', onResize));
  onBeforeUnmount(() => removeEventListener('resize', onResize));

  return { shift, hold, reset };
}
