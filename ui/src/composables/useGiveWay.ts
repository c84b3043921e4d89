// A one-line bar whose controls give way one step at a time when the line is
// too narrow for them: the bar gets the classes of the steps taken so far
// (its style says what each step hides or cuts), and takes the fewest steps
// that make its content fit. Measured on the element itself, so it holds at
// any interface scale (container queries see zoomed pixels in WebKitGTK) and
// for any text the controls show (counts, folder names, the user's font).
import { nextTick, onBeforeUnmount, onMounted, watch, type Ref, type WatchSource } from 'vue';

/** The fewest steps after which `fits` holds, trying 0, 1, … up to `steps.length`; all of them when none does. */
export function fewestSteps(steps: number, fits: (taken: number) => boolean): number {
  for (let taken = 0; taken < steps; taken++) if (fits(taken)) return taken;
  return steps;
}

export function useGiveWay(el: Ref<HTMLElement | null>, steps: readonly string[], content: WatchSource[]) {
  let observer: ResizeObserver | null = null;
  let width = -1;

  function take(bar: HTMLElement, taken: number) {
    steps.forEach((step, i) => bar.classList.toggle(step, i < taken));
  }

  // Synchronous: each step is applied and measured before the next paint.
  function fit() {
    const bar = el.value;
    if (!bar) return;
    width = bar.clientWidth;
    const taken = fewestSteps(steps.length, (n) => {
      take(bar, n);
      return bar.scrollWidth <= bar.clientWidth;
    });
    take(bar, taken);
  }

  onMounted(() => {
    // The bar's width follows its parent's. Watching the parent, not the bar,
    // keeps a wrapped (taller) bar from starting the fitting over.
    observer = new ResizeObserver(() => {
      if (el.value && el.value.clientWidth !== width) fit();
    });
    const parent = el.value?.parentElement;
    if (parent) observer.observe(parent);
    fit();
    // The UI face arrives after the first layout and is narrower than the
    // stand-in.
    void document.fonts?.ready.then(fit);
  });
  watch(content, () => nextTick(fit));
  onBeforeUnmount(() => observer?.disconnect());

  return { fit };
}
