import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fileRow } from '../testing/fileRow';

// The whole page started from its entry module against a host that answers
// calls as the real one does: one after the other, each only once every call
// sent before it is answered. The list's answer is held, as a long list is on
// its way while the frame comes up.

// The first import compiles the whole page; on a busy machine that takes a while.
vi.setConfig({ testTimeout: 60_000 });

const ANSWERS: Record<string, unknown> = {
  get_folders: [{ id: 1, path: '/lib', added_at: 1 }],
  list_excluded_folders: [],
  get_folder_file_counts: { '/lib': 2 },
  get_sidebar_counts: { all: 2, favorites: 0, withComments: 0, missing: 0 },
  get_stats: { totalFiles: 2, totalSize: 200, totalDuration: 2 },
  get_tags: [],
  get_filter_options: {
    categories: [], sampleRates: [], bitDepths: [], channels: [], durationCounts: [0, 0, 0, 0, 0],
    sizeCounts: [0, 0, 0, 0], bpmValues: [], tags: [],
  },
  get_mini_peaks: {},
  'plugin:window|is_maximized': false,
  'plugin:window|is_fullscreen': false,
};

let sent: string[];
let answered: string[];
let releaseList: () => void;

function installOneThreadHost() {
  sent = [];
  answered = [];
  let queue: Promise<unknown> = Promise.resolve();
  const listHeld = new Promise<void>((resolve) => (releaseList = resolve));
  window.__TOLVY_IPC__ = {
    invoke(cmd) {
      sent.push(cmd);
      const turn = queue.then(async () => {
        if (cmd === 'get_files') {
          await listHeld;
          answered.push(cmd);
          return [fileRow(1), fileRow(2)];
        }
        answered.push(cmd);
        return ANSWERS[cmd] ?? null;
      });
      queue = turn.catch(() => {});
      return turn;
    },
    listen: () => Promise.resolve(() => {}),
    hideTooltip: () => {},
    convertFileSrc: (p) => p,
  };
}

const list = () => document.querySelector<HTMLElement>('[data-region="filelist"]');
const settle = async () => {
  for (let i = 0; i < 10; i += 1) await new Promise((r) => setTimeout(r, 5));
};

beforeEach(() => {
  vi.resetModules();
  localStorage.clear();
  document.body.innerHTML = '<div id="app"></div>';
  installOneThreadHost();
});

afterEach(() => {
  delete window.__TOLVY_IPC__;
  document.body.innerHTML = '';
});

describe('start-up against a host that answers one call at a time', () => {
  it('mounts the frame and has its start-up calls answered while the list is still on its way', async () => {
    await import('../main');
    await vi.waitFor(() => expect(list()).not.toBeNull(), { timeout: 45_000 });
    await settle();
    // The window's part of the scale went ahead of the list; nothing behind the list is answered yet.
    const windowCalls = sent.filter((c) => /^plugin:(window|webview)\|/.test(c));
    expect(windowCalls.slice(0, 3)).toEqual(['plugin:webview|set_webview_zoom', 'plugin:window|set_min_size', 'plugin:window|set_title']);
    expect(sent.indexOf('get_files')).toBeGreaterThan(sent.indexOf('plugin:window|set_title'));
    expect(answered).not.toContain('get_files');
    expect(sent).toEqual(expect.arrayContaining(['get_setting', 'get_filter_options', 'get_folders', 'list_excluded_folders', 'get_tags']));
    expect(list()!.dataset.rows).toBe('0');

    releaseList();
    await vi.waitFor(() => expect(list()!.dataset.rows).toBe('2'));
  });
});
