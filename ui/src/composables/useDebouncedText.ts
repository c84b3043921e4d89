// A text that is committed after a pause in typing, and at once when its
// owner goes away, so a pending edit is never lost and never sent twice.
import { onBeforeUnmount, ref, watch, type Ref } from 'vue';

export interface DebouncedText {
  text: Ref<string>;
  /** Commits a pending text now (nothing when none is pending). */
  flush(): void;
  /** Stops the wait and hands the pending text over (null when none is pending). */
  take(): string | null;
}

export function useDebouncedText(
  initial: string,
  delayMs: number,
  commit: (text: string) => void,
): DebouncedText {
  const text = ref(initial);
  let timer: ReturnType<typeof setTimeout> | null = null;

  function take(): string | null {
    if (timer === null) return null;
    clearTimeout(timer);
    timer = null;
    return text.value;
  }

  function flush() {
    const pending = take();
    if (pending !== null) commit(pending);
  }

  watch(text, () => {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(flush, delayMs);
  });

  onBeforeUnmount(flush);
  return { text, flush, take };
}
