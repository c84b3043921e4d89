import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// Start-up runs the real entry module against a bridge whose zoom call is held
// open, to see that the page mounts only after the scale has settled.

// Importing the whole page takes a while on a busy machine.
const MOUNT_WAIT = { timeout: 60_000 };
vi.setConfig({ testTimeout: 30_000 });

let releaseZoom: (ok: boolean) => void = () => {};
let calls: string[] = [];
let titles: unknown[] = [];

// What the frame loads of the library as it mounts: an empty one.
const LIBRARY_ANSWERS: Record<string, unknown> = {
  get_folders: [],
  list_excluded_folders: [],
  get_files: [],
  get_sidebar_counts: { all: 0, favorites: 0, withComments: 0, missing: 0 },
  get_stats: { totalFiles: 0, totalSize: 0, totalDuration: 0 },
};

function installBridge(): void {
  calls = [];
  titles = [];
  window.__TOLVY_IPC__ = {
    invoke: (cmd, args) => {
      calls.push(cmd);
      if (cmd === 'plugin:window|set_title') titles.push(args?.value);
      if (cmd !== 'plugin:webview|set_webview_zoom') return Promise.resolve(LIBRARY_ANSWERS[cmd] ?? null);
      return new Promise((resolve, reject) => {
        releaseZoom = (ok) => (ok ? resolve(null) : reject('zoom refused'));
      });
    },
    listen: () => Promise.resolve(() => {}),
    hideTooltip: () => {},
    convertFileSrc: (p) => p,
  };
}

function appRoot(): HTMLElement {
  return document.getElementById('app')!;
}

// The mounted frame's toolbar region.
function frame(): HTMLElement | null {
  return appRoot().querySelector('[data-region="toolbar"]');
}

beforeEach(() => {
  vi.resetModules();
  localStorage.clear();
  document.body.innerHTML = '<div id="app"></div>';
});

afterEach(() => {
  delete window.__TOLVY_IPC__;
  document.body.innerHTML = '';
});

// The first import compiles the whole page; on a busy machine that takes a while.
describe('page start-up', { timeout: 120_000 }, () => {
  // First in the file: later imports would leave their listeners on the shared document.
  it('suppresses the native context menu outside text fields', async () => {
    await import('./main');
    await vi.waitFor(() => expect(frame()).not.toBeNull(), MOUNT_WAIT);
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    frame()!.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });

  it.each([
    ['zoom succeeds', true, ['plugin:webview|set_webview_zoom', 'plugin:window|set_min_size', 'plugin:window|set_title']],
    ['zoom fails', false, ['plugin:webview|set_webview_zoom']],
  ])('mounts after the interface scale settles: %s', async (_name, ok, expectedCalls) => {
    installBridge();
    await import('./main');
    await new Promise((r) => setTimeout(r, 0));
    expect(appRoot().children).toHaveLength(0);
    // The calls made until the frame appears, taken as it appears: the frame's
    // own calls may follow at once.
    let beforeMount: string[] | null = null;
    const seen = new MutationObserver(() => (beforeMount ??= [...calls]));
    seen.observe(appRoot(), { childList: true });
    releaseZoom(ok);
    await vi.waitFor(() => expect(frame()).not.toBeNull(), MOUNT_WAIT);
    seen.disconnect();
    // The window work before the mount; the frame's own calls (settings) follow it.
    expect(beforeMount!.filter((c) => /^plugin:(window|webview)\|/.test(c))).toEqual(expectedCalls);
  });

  it('mounts at once in an ordinary browser', async () => {
    await import('./main');
    await vi.waitFor(() => expect(frame()).not.toBeNull(), MOUNT_WAIT);
  });

  it('carries the legacy layout over before the layout store reads it', async () => {
    localStorage.setItem('wendrake_layout', JSON.stringify({ uiScale: 1.25 }));
    installBridge();
    await import('./main');
    releaseZoom(true);
    await vi.waitFor(() => expect(titles).toEqual(['Tolvy [125%]']));
    expect(localStorage.getItem('wendrake_layout')).toBeNull();
    expect(JSON.parse(localStorage.getItem('tolvy_layout')!)).toMatchObject({ uiScale: 1.25 });
  });

});
