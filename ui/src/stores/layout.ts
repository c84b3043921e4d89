// Window layout: for now the interface scale and whether the window is in
// compact mode, read from local storage, and applying the scale to the web
// view and the window. Panels, density and compact geometry join this store
// together with the frame that shows them.
import { defineStore } from 'pinia';
import { ref } from 'vue';
import { ipcInvoke, isDesktopShell } from '../api/bridge';
import { snapUiScale, windowTitleForScale, type UiScale } from '../lib/uiScale';

export const LAYOUT_KEY = 'tolvy_layout';
export const LEGACY_LAYOUT_KEY = 'wendrake_layout';
export const WINDOW_TITLE = 'Tolvy';
const WINDOW_LABEL = 'main';
const NORMAL_MIN_SIZE = { width: 1120, height: 500 };
const COMPACT_MIN_SIZE = { width: 220, height: 220 };

/**
 * Carries a layout saved under the old product name over to the current key,
 * once; when both exist, both stay and only the current one is read.
 */
export function migrateLegacyLayoutKey(storage: Storage | undefined = safeLocalStorage()): void {
  if (!storage) return;
  try {
    const legacy = storage.getItem(LEGACY_LAYOUT_KEY);
    if (legacy !== null && storage.getItem(LAYOUT_KEY) === null) {
      storage.setItem(LAYOUT_KEY, legacy);
      storage.removeItem(LEGACY_LAYOUT_KEY);
    }
  } catch {
    // Storage may be unavailable (privacy settings); defaults apply then.
  }
}

function safeLocalStorage(): Storage | undefined {
  try {
    return typeof localStorage !== 'undefined' ? localStorage : undefined;
  } catch {
    return undefined;
  }
}

function readStoredLayout(): Record<string, unknown> {
  try {
    const text = safeLocalStorage()?.getItem(LAYOUT_KEY);
    if (text == null) return {};
    const parsed: unknown = JSON.parse(text);
    return parsed !== null && typeof parsed === 'object' ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

// Runs as the script is evaluated, before any store exists.
migrateLegacyLayoutKey();

export const useLayoutStore = defineStore('layout', () => {
  const stored = readStoredLayout();
  const uiScale = ref<UiScale>(snapUiScale(stored.uiScale ?? 1));
  const compactMode = ref<boolean>(typeof stored.compactMode === 'boolean' ? stored.compactMode : false);
  let appliedUiScale: UiScale | null = null;

  /**
   * Applies the scale to the web view's zoom, the window's minimum size and
   * title. Never fails: a failing step ends it where it got. Outside the
   * shell it does nothing.
   */
  async function applyUiScale(): Promise<void> {
    if (!isDesktopShell()) return;
    const scale = uiScale.value;
    try {
      await ipcInvoke('plugin:webview|set_webview_zoom', { label: WINDOW_LABEL, value: scale });
      const min = compactMode.value
        ? COMPACT_MIN_SIZE
        : { width: NORMAL_MIN_SIZE.width * scale, height: NORMAL_MIN_SIZE.height * scale };
      await ipcInvoke('plugin:window|set_min_size', {
        label: WINDOW_LABEL,
        value: { Logical: min },
      });
      appliedUiScale = scale;
      await ipcInvoke('plugin:window|set_title', {
        label: WINDOW_LABEL,
        value: windowTitleForScale(WINDOW_TITLE, scale),
      });
    } catch {
      // The window keeps whatever was applied so far.
    }
  }

  /** The scale last applied to the window, or null before the first apply. */
  function lastAppliedUiScale(): UiScale | null {
    return appliedUiScale;
  }

  return { uiScale, compactMode, applyUiScale, lastAppliedUiScale };
});
