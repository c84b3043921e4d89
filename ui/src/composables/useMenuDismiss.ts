// A toolbar menu closes on a press outside its own elements, on Escape and on
// any resize of the window.
import { onBeforeUnmount, onMounted, type Ref } from 'vue';
import { useOutsidePress } from './useOutsidePress';

export function useMenuDismiss(open: Ref<boolean>, inside: () => (Element | null | undefined)[]) {
  const close = () => (open.value = false);
  const onKey = (e: KeyboardEvent) => e.key === 'Escape' && close();
  useOutsidePress(open, inside, close);
  onMounted(() => {
    window.addEventListener('resize', close);
    document.addEventListener('keydown', onKey);
  });
  onBeforeUnmount(() => {
    window.removeEventListener('resize', close);
    document.removeEventListener('keydown', onKey);
  });
  return close;
}
