import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { fileRow } from '../testing/fileRow';

// The whole page started from its entry module against the bridge mock: the
// commands it sends at start-up, and those it sends in reaction to each of
// the core's events, name, arguments and order. The host answers calls one
// after the other, so the order is what the user waits for.

// The first import compiles the whole page; on a busy machine that takes a while.
vi.setConfig({ testTimeout: 60_000 });

let bridge: FakeBridge;

const summary = { markedMissing: 0, restored: 0, unreadableAreas: 0, failed: false, excludedFoldersSkipped: 0 };

function answerLibrary(b: FakeBridge) {
  b.answerAll({
    'plugin:webview|set_webview_zoom': null,
    'plugin:window|set_min_size': null,
    'plugin:window|set_title': null,
    'plugin:window|is_maximized': false,
    'plugin:window|is_fullscreen': false,
    get_setting: null,
    set_setting: null,
    set_window_theme: null,
    get_folders: [{ id: 1, path: '/lib', added_at: 1 }],
    list_excluded_folders: [],
    get_subdirs: ['/lib/drums'],
    get_folder_file_counts: { '/lib': 2 },
    get_files: [fileRow(1), fileRow(2)],
    get_sidebar_counts: { all: 2, favorites: 0, withComments: 0, missing: 0 },
    get_stats: { totalFiles: 2, totalSize: 200, totalDuration: 2 },
    get_collection_stats: { duration: [], bitDepth: [], channels: [], sampleRate: [], size: [], categories: [] },
    get_filter_options: {
      categories: [], sampleRates: [], bitDepths: [], channels: [], durationCounts: [0, 0, 0, 0, 0],
      sizeCounts: [0, 0, 0, 0], bpmValues: [], tags: [],
    },
    get_tags: [],
    get_mini_peaks: {},
    get_audio_levels: { peakAbs: 0.5, rmsTotal: 0.1 },
    check_file_exists: true,
  });
}

async function settle() {
  for (let i = 0; i < 5; i += 1) {
    await new Promise((r) => setTimeout(r, 10));
  }
}

/** The calls made since `from`, as "name args" lines; window and mini-waveform calls left out. */
function since(from: number): string[] {
  return bridge.log
    .slice(from)
    .filter((c) => !c.cmd.startsWith('plugin:') && c.cmd !== 'get_mini_peaks')
    .map((c) => (Object.keys(c.args).length === 0 ? c.cmd : `${c.cmd} ${JSON.stringify(c.args)}`));
}

async function startPage() {
  await import('../main');
  await vi.waitFor(() => expect(document.querySelector('[data-region="toolbar"]')).not.toBeNull(), { timeout: 45_000 });
  await settle();
}

const DEFAULT_LIST =
  'get_files {"filters":{"sidebarFilter":"all","folderId":null,"subdirPath":null,"search":null,"durationMin":null,' +
  '"durationMax":null,"bpmMin":null,"bpmMax":null,"bpmIn":[],"sizeMin":null,"sizeMax":null,"sampleRate":null,' +
  '"bitDepth":null,"channels":null,"category":null,"tagIds":[],"tagMode":"any","sortBy":"dateAdded","sortDir":"desc"}}';
const OPTIONS = 'get_filter_options {"folderId":null,"subdirPath":null,"search":null,"sidebarFilter":"all"}';
/** The calls of a start, in order; `sidebarCounts` stand where the sidebar's grouping loads its own counts. */
const startupCalls = (...sidebarCounts: string[]) => [
  DEFAULT_LIST,
  'get_setting {"key":"autoplay"}',
  OPTIONS,
  'get_folders',
  'list_excluded_folders',
  'get_tags',
  'get_setting {"key":"theme"}',
  'get_setting {"key":"ui_hints"}',
  'set_window_theme {"theme":"dark"}',
  'get_folder_file_counts {"paths":["/lib"]}',
  ...sidebarCounts,
  'get_sidebar_counts',
  'get_stats',
];
/** What a scan-done reloads after the folder tree: the list, the excluded list, then counts and totals once. */
const SCAN_DONE_RELOADS = [
  DEFAULT_LIST,
  'list_excluded_folders',
  'get_sidebar_counts',
  'get_stats',
];
const CORE_EVENTS = [
  'scan-progress', 'scan-done', 'scan-error', 'missing-changed', 'tempo-progress', 'tempo-done', 'tempo-error',
  'acid-backfill-progress', 'acid-backfill-done',
];

beforeEach(() => {
  vi.resetModules();
  localStorage.clear();
  document.body.innerHTML = '<div id="app"></div>';
  bridge = installFakeBridge();
  answerLibrary(bridge);
});

afterEach(() => {
  bridge.remove();
  document.body.innerHTML = '';
});

describe('the page against the core', () => {
  it('listens to the nine core events before it sends anything, then loads in a fixed order', async () => {
    await startPage();
    expect(bridge.listened.slice(0, 9)).toEqual(CORE_EVENTS);
    expect(since(0)).toEqual(startupCalls());
  });

  it('with the categories in the sidebar, loads their counts after the folders', async () => {
    localStorage.setItem('tolvy_sidebar_grouping', 'categories');
    await startPage();
    expect(since(0)).toEqual(startupCalls('get_collection_stats'));
  });

  it('after a scan, reloads the open folders of the tree first', async () => {
    await startPage();
    const { useFoldersStore } = await import('../stores/folders');
    useFoldersStore().toggleExpand('/lib');
    await settle();
    const from = bridge.log.length;
    bridge.emit('scan-done', summary);
    await settle();
    expect(since(from)).toEqual([
      'get_subdirs {"path":"/lib"}',
      OPTIONS,
      'get_folder_file_counts {"paths":["/lib/drums"]}',
      'get_folder_file_counts {"paths":["/lib/drums"]}',
      ...SCAN_DONE_RELOADS,
    ]);
  });

  it.each([
    ['scan-progress', { scanned: 1, total: 3, files: [fileRow(7)] }, []],
    [
      'scan-done',
      summary,
      [
        OPTIONS,
        'get_folder_file_counts {"paths":["/lib"]}',
        ...SCAN_DONE_RELOADS,
        'get_audio_levels {"id":1}',
      ],
    ],
    ['scan-error', 'disk gone', []],
    [
      'missing-changed',
      { ...summary, markedMissing: 1 },
      [
        DEFAULT_LIST,
        'get_stats',
        'get_folder_file_counts {"paths":["/lib"]}',
        'get_sidebar_counts',
        OPTIONS,
      ],
    ],
    ['tempo-progress', { processed: 1, total: 4, updated: 0 }, []],
    ['tempo-done', { processed: 4, total: 4, updated: 2, cancelled: false }, [DEFAULT_LIST, 'get_sidebar_counts', 'get_stats', OPTIONS]],
    ['tempo-error', 'no tempo', []],
    ['acid-backfill-progress', { processed: 1, total: 4, updated: 0 }, []],
    ['acid-backfill-done', { processed: 4, total: 4, updated: 0, cancelled: false }, []],
    ['acid-backfill-done', { processed: 4, total: 4, updated: 3, cancelled: false }, [DEFAULT_LIST, 'get_sidebar_counts', 'get_stats', OPTIONS]],
  ])('reacts to %s with these commands', async (event, payload, expected) => {
    await startPage();
    // An active file, so that the reactions that reload its levels show it.
    const { useSelectionStore } = await import('../stores/selection');
    useSelectionStore().selectFile(0);
    await settle();
    const from = bridge.log.length;
    bridge.emit(event, payload);
    await settle();
    expect(since(from)).toEqual(expected);
  });
});
