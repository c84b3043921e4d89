// Keeps the compact window's remembered size and place up to date from the
// window's own resize and move events (desktop shell only), and puts the
// compact window back where it was when the page starts in compact mode.
import { onBeforeUnmount, onMounted } from 'vue';
import { isDesktopShell } from '../api/bridge';
import type { UnlistenFn } from '../api/bridge';
import { listenEvent } from '../api/events';
import * as win from '../api/window';
import { usablePosition, usableSize } from '../lib/layoutRecord';
import { useLayoutStore } from '../stores/layout';

export function useCompactGeometry(): void {
  const layout = useLayoutStore();
  const removers: UnlistenFn[] = [];
  let gone = false;

  async function start() {
    if (layout.compactMode) {
      try {
        await layout.applyUiScale();
        const size = usableSize(layout.compactWindow);
        if (size) await win.setSize(size);
        const pos = usablePosition(layout.compactWindow);
        if (pos) await win.setPosition(pos);
      } catch {
        // The window stays where the system put it.
      }
    }
    const subscriptions = [
      listenEvent('tolvy://resize', (s) => layout.recordCompactSize(s.width, s.height)),
      listenEvent('tolvy://move', (p) => layout.recordCompactPosition(p.x, p.y)),
    ];
    for (const s of subscriptions) {
      s.then(
        (unlisten) => (gone ? unlisten() : removers.push(unlisten)),
        () => {},
      );
    }
  }

  onMounted(() => {
    if (isDesktopShell()) void start();
  });
  onBeforeUnmount(() => {
    gone = true;
    for (const unlisten of removers.splice(0)) unlisten();
  });
}
