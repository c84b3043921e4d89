// A menu opened at a right click: placed at the point and kept 8 px inside
// the window, closed by any later click, right click or Escape (armed once
// the opening event is over), and following the Shift key live while the
// component lives.
import { nextTick, onBeforeUnmount, onMounted, ref, watch, type Ref } from 'vue';
import { placeAtPoint } from '../lib/popoverPlacement';

export interface PointMenuProps {
  visible: boolean;
  x: number;
  y: number;
}

export function usePointMenu(props: PointMenuProps, menu: Ref<HTMLElement | null>, close: () => void, onShow?: () => void) {
  const position = ref({ left: 0, top: 0 });
  const placed = ref(false);
  const shiftHeld = ref(false);

  async function place() {
    placed.value = false;
    position.value = { left: props.x, top: props.y };
    await nextTick();
    const el = menu.value;
    if (!el) return;
    position.value = placeAtPoint(props.x, props.y, { width: el.offsetWidth, height: el.offsetHeight }, {
      width: window.innerWidth,
      height: window.innerHeight,
    });
    placed.value = true;
  }

  const onEscape = (e: KeyboardEvent) => e.key === 'Escape' && close();
  let armTimer: ReturnType<typeof setTimeout> | null = null;
  function listen() {
    armTimer = setTimeout(() => {
      armTimer = null;
      document.addEventListener('click', close);
      document.addEventListener('contextmenu', close, true);
      document.addEventListener('keydown', onEscape);
    }, 0);
  }
  function unlisten() {
    if (armTimer !== null) clearTimeout(armTimer);
    armTimer = null;
    document.removeEventListener('click', close);
    document.removeEventListener('contextmenu', close, true);
    document.removeEventListener('keydown', onEscape);
  }

  watch(
    () => props.visible,
    (shown) => {
      unlisten();
      if (shown) {
        onShow?.();
        void place();
        listen();
      } else {
        placed.value = false;
      }
    },
    { immediate: true },
  );
  watch(
    () => [props.x, props.y],
    () => props.visible && void place(),
  );

  const onKey = (e: KeyboardEvent) => (shiftHeld.value = e.shiftKey);
  const onBlur = () => (shiftHeld.value = false);
  onMounted(() => {
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('keyup', onKey, true);
    window.addEventListener('blur', onBlur);
  });
  onBeforeUnmount(() => {
    unlisten();
    window.removeEventListener('keydown', onKey, true);
    window.removeEventListener('keyup', onKey, true);
    window.removeEventListener('blur', onBlur);
  });

  return { position, placed, shiftHeld };
}
