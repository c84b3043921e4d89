import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { useSettingsStore } from './settings';
import { useToastStore } from './toast';

// The system's colour scheme, switchable by the test.
let systemDark = false;
const schemeListeners = new Set<(e: { matches: boolean }) => void>();
function switchSystem(dark: boolean) {
  systemDark = dark;
  for (const l of schemeListeners) l({ matches: dark });
}
const realMatchMedia = window.matchMedia;

beforeEach(() => {
  systemDark = false;
  schemeListeners.clear();
  window.matchMedia = ((query: string) => ({
    media: query,
    get matches() {
      return systemDark;
    },
    addEventListener: (_: string, l: (e: { matches: boolean }) => void) => schemeListeners.add(l),
    removeEventListener: (_: string, l: (e: { matches: boolean }) => void) => schemeListeners.delete(l),
  })) as unknown as typeof window.matchMedia;
  document.documentElement.setAttribute('data-theme', 'dark');
  document.body.setAttribute('style', 'background-color: #1a1a1a');
  document.body.className = 'dark';
  setActivePinia(createPinia());
});

afterEach(() => {
  window.matchMedia = realMatchMedia;
  delete window.__TOLVY_IPC__;
});

const theme = () => document.documentElement.getAttribute('data-theme');
const themeCalls = (shell: FakeShell) =>
  shell.calls.filter((c) => c[0] === 'set_window_theme').map((c) => c[1]?.theme);
const flush = () => new Promise((r) => setTimeout(r, 0));

describe('loading', () => {
  it('reads the three keys in order and applies the theme', async () => {
    const shell = installFakeShell();
    shell.settings.set('autoplay', 'true').set('theme', 'light').set('ui_hints', 'false');
    const settings = useSettingsStore();
    await settings.loadSettings();
    expect(shell.calls.map((c) => [c[0], c[1]?.key ?? c[1]?.theme])).toEqual([
      ['get_setting', 'autoplay'],
      ['get_setting', 'theme'],
      ['get_setting', 'ui_hints'],
      ['set_window_theme', 'light'],
    ]);
    expect([settings.autoplay, settings.theme, settings.hints]).toEqual([true, 'light', false]);
    expect(theme()).toBe('light');
    expect(document.body.getAttribute('style') ?? '').not.toContain('background');
    expect(document.body.classList.contains('dark')).toBe(false);
  });

  it.each<[string, Record<string, string>, [boolean, string, boolean]]>([
    ['a fresh library keeps the defaults', {}, [false, 'dark', true]],
    ['an unknown theme is ignored', { theme: 'sepia' }, [false, 'dark', true]],
    ['a theme in another case is ignored', { theme: 'Light' }, [false, 'dark', true]],
    ['hints "yes" reads as off', { ui_hints: 'yes' }, [false, 'dark', false]],
    ['autoplay "TRUE" reads as off', { autoplay: 'TRUE' }, [false, 'dark', true]],
    ['system is kept', { theme: 'system' }, [false, 'system', true]],
  ])('%s', async (_name, rows, expected) => {
    const shell = installFakeShell();
    for (const [k, v] of Object.entries(rows)) shell.settings.set(k, v);
    const settings = useSettingsStore();
    await settings.loadSettings();
    expect([settings.autoplay, settings.theme, settings.hints]).toEqual(expected);
    expect(shell.calls.filter((c) => c[0] === 'set_setting')).toEqual([]);
  });

  it('stops at the first failing read, keeps what it read and still applies the theme', async () => {
    const shell = installFakeShell();
    shell.settings.set('autoplay', 'true').set('theme', 'light').set('ui_hints', 'false');
    shell.refuse.set('get_setting', 'database is locked');
    let reads = 0;
    const invoke = window.__TOLVY_IPC__!.invoke;
    window.__TOLVY_IPC__ = {
      ...window.__TOLVY_IPC__!,
      // The first read succeeds, the second fails.
      invoke: (cmd, args) => (cmd === 'get_setting' && reads++ === 0 ? Promise.resolve('true') : invoke(cmd, args)),
    };
    const toast = useToastStore();
    const settings = useSettingsStore();
    await settings.loadSettings();
    expect([settings.autoplay, settings.theme, settings.hints]).toEqual([true, 'dark', true]);
    expect(theme()).toBe('dark');
    expect(toast.message).toBeNull();
  });

  it('outside the shell keeps the defaults and calls no window', async () => {
    const settings = useSettingsStore();
    await settings.loadSettings();
    expect(settings.theme).toBe('dark');
    expect(theme()).toBe('dark');
  });
});

describe('the system theme', () => {
  it('follows the system while the choice is "system", and sends "system" to the frame', async () => {
    const shell = installFakeShell();
    shell.settings.set('theme', 'system');
    const settings = useSettingsStore();
    await settings.loadSettings();
    expect(theme()).toBe('light');
    switchSystem(true);
    expect(theme()).toBe('dark');
    expect(themeCalls(shell)).toEqual(['system', 'system']);
  });

  it('the status bar choice stores the opposite of what shows and stops following', async () => {
    const shell = installFakeShell();
    shell.settings.set('theme', 'system');
    systemDark = true;
    const settings = useSettingsStore();
    await settings.loadSettings();
    settings.saveTheme(settings.resolvedTheme === 'dark' ? 'light' : 'dark');
    await flush();
    expect(shell.settings.get('theme')).toBe('light');
    switchSystem(false);
    switchSystem(true);
    expect(theme()).toBe('light');
  });

  it('an explicit theme ignores the system', async () => {
    const shell = installFakeShell();
    const settings = useSettingsStore();
    settings.saveTheme('dark');
    switchSystem(false);
    expect(theme()).toBe('dark');
    expect(themeCalls(shell)).toEqual(['dark']);
  });
});

describe('saving', () => {
  it.each<[string, (s: ReturnType<typeof useSettingsStore>) => void, string, string]>([
    ['play on select', (s) => s.saveAutoplay(true), 'autoplay', 'true'],
    ['hints', (s) => s.saveHints(false), 'ui_hints', 'false'],
    ['theme', (s) => s.saveTheme('light'), 'theme', 'light'],
  ])('%s is set at once and written', async (_name, save, key, stored) => {
    const shell = installFakeShell();
    const settings = useSettingsStore();
    save(settings);
    await flush();
    expect(shell.settings.get(key)).toBe(stored);
  });

  it('a failed write keeps the new value for this run and says it was not saved', async () => {
    vi.useFakeTimers();
    try {
      const shell = installFakeShell();
      shell.refuse.set('set_setting', 'attempt to write a readonly database');
      const settings = useSettingsStore();
      settings.saveHints(false);
      await vi.advanceTimersByTimeAsync(0);
      expect(settings.hints).toBe(false);
      expect(useToastStore().message).toBe('Could not save the setting: attempt to write a readonly database');
      expect(useToastStore().kind).toBe('error');
    } finally {
      vi.useRealTimers();
    }
  });

  it('a refused frame theme changes nothing in the page', async () => {
    const shell = installFakeShell();
    shell.refuse.set('set_window_theme', 'Окно не найдено');
    const settings = useSettingsStore();
    settings.saveTheme('light');
    await flush();
    expect(theme()).toBe('light');
    expect(useToastStore().message).toBeNull();
  });
});
