// The user's three settings (play on select, theme, hints), kept as rows of
// the library's settings table, and the theme: the page's tokens follow the
// resolved theme through `data-theme` on the root element, the native frame
// follows the stored choice.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { isDesktopShell } from '../api/bridge';
import { errorText } from '../api/commands';
import { getDbPath, getSetting, setSetting, setWindowTheme } from '../api/settings';
import { useToastStore } from './toast';

export type ThemeChoice = 'dark' | 'light' | 'system';
export type ResolvedTheme = 'dark' | 'light';

export const SETTING_AUTOPLAY = 'autoplay';
export const SETTING_THEME = 'theme';
export const SETTING_HINTS = 'ui_hints';
const DARK_QUERY = '(prefers-color-scheme: dark)';

function isThemeChoice(v: unknown): v is ThemeChoice {
  return v === 'dark' || v === 'light' || v === 'system';
}

function systemQuery(): MediaQueryList | null {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null;
}

/** "system" becomes what the system prefers right now; anything else stays. */
export function resolveTheme(theme: string, systemPrefersDark: boolean): ResolvedTheme {
  if (theme === 'light' || theme === 'dark') return theme;
  return systemPrefersDark ? 'dark' : 'light';
}

export const useSettingsStore = defineStore('settings', () => {
  const autoplay = ref(false);
  const theme = ref<string>('dark');
  const hints = ref(true);
  const query = systemQuery();
  const systemDark = ref(query?.matches ?? true);
  const resolvedTheme = computed(() => resolveTheme(theme.value, systemDark.value));

  function applyTheme(value: string) {
    const root = document.documentElement;
    // The entry document's dark start colour must not cover the theme's own.
    document.body.style.removeProperty('background');
    document.body.style.removeProperty('background-color');
    for (const el of [document.body, root]) el.classList.remove('light', 'dark');
    systemDark.value = query?.matches ?? systemDark.value;
    root.setAttribute('data-theme', resolveTheme(value, systemDark.value));
    if (isDesktopShell()) setWindowTheme(value).catch(() => {});
  }

  query?.addEventListener('change', (e) => {
    systemDark.value = e.matches;
    if (theme.value === 'system') applyTheme('system');
  });

  /** Reads the three settings one after the other; a failing read ends the load silently. */
  async function loadSettings(): Promise<void> {
    try {
      const a = await getSetting(SETTING_AUTOPLAY);
      if (a !== null) autoplay.value = a === 'true';
      const t = await getSetting(SETTING_THEME);
      if (isThemeChoice(t)) theme.value = t;
      const h = await getSetting(SETTING_HINTS);
      if (h !== null) hints.value = h === 'true';
    } catch {
      // The values read so far stay; the rest keep their defaults.
    }
    applyTheme(theme.value);
  }

  // The new value stays in effect for this run even when it cannot be stored;
  // the user is told it was not kept.
  function store(key: string, value: string) {
    setSetting(key, value).catch((e: unknown) => {
      useToastStore().show(`Could not save the setting: ${errorText(e)}`, 'error');
    });
  }

  function saveAutoplay(on: boolean) {
    autoplay.value = on;
    store(SETTING_AUTOPLAY, on ? 'true' : 'false');
  }

  function saveHints(on: boolean) {
    hints.value = on;
    store(SETTING_HINTS, on ? 'true' : 'false');
  }

  function saveTheme(value: string) {
    theme.value = value;
    applyTheme(value);
    store(SETTING_THEME, value);
  }

  /** Where the library's database file is. */
  function databasePath(): Promise<string> {
    return getDbPath();
  }

  return { autoplay, theme, hints, resolvedTheme, loadSettings, saveAutoplay, saveHints, saveTheme, applyTheme, databasePath };
});
