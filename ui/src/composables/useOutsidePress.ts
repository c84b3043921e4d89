// Closes a popover on a mouse press outside the elements that belong to it.
// The listener lives only while `active` holds.
import { onBeforeUnmount, watch, type Ref } from 'vue';

export function useOutsidePress(
  active: Ref<boolean>,
  inside: () => (Element | null | undefined)[],
  onOutside: () => void,
) {
  const listener = (event: Event) => {
    const target = event.target as Node | null;
    if (target && inside().some((el) => el?.contains(target))) return;
    onOutside();
  };
  const stop = () => document.removeEventListener('mousedown', listener, true);
  watch(
    active,
    (on) => {
      stop();
      if (on) document.addEventListener('mousedown', listener, true);
    },
    { immediate: true },
  );
  onBeforeUnmount(stop);
}
