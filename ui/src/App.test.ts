import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import App from './App.vue';
import { installFakeBridge, type FakeBridge } from './testing/fakeBridge';
import { vHint } from './directives/hint';
import type { FileDto } from './api/records';
import { useFilesStore } from './stores/files';
import { useFoldersStore } from './stores/folders';
import { startFrame } from './sync/startup';
import { useSelectionStore } from './stores/selection';
import { applyFilters } from './testing/filterActions';

const file = (id: number): FileDto => ({
  id, folderId: 1, path: `/lib/f${id}.wav`, name: `f${id}`, duration: 1, bpm: null, bpmSource: null, fileSize: 1,
  channels: 1, bitDepth: 16, sampleRate: 44100, peakAbs: null, rmsTotal: null, category: 'none', isFavorite: false,
  comment: '', isMissing: false, dateAdded: id, fileCreatedAt: null, tags: [],
});

// Mounting the whole frame takes a while on a busy machine.
vi.setConfig({ testTimeout: 30_000 });

let bridge: FakeBridge;
let wrapper: VueWrapper | null = null;

beforeEach(() => {
  localStorage.clear();
  setActivePinia(createPinia());
  bridge = installFakeBridge();
  bridge.answerAll({
    get_setting: null,
    set_window_theme: null,
    get_folders: [{ id: 1, path: '/lib', added_at: 1 }],
    list_excluded_folders: [],
    get_folder_file_counts: {},
    get_files: [file(1), file(2), file(3)],
    get_sidebar_counts: { all: 3, favorites: 0, withComments: 0, missing: 0 },
    get_stats: { totalFiles: 3, totalSize: 3, totalDuration: 3 },
    get_tags: [],
    get_mini_peaks: {},
  });
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  bridge.remove();
  document.body.innerHTML = '';
});

/** The frame mounted as the page starts it, with its start-up loads. */
async function mountApp() {
  let app!: VueWrapper;
  startFrame(() => {
    app = mount(App, { attachTo: document.body, global: { directives: { hint: vHint } } });
  });
  wrapper = app;
  await flushPromises();
  return app;
}

const key = (init: KeyboardEventInit) => {
  const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  document.body.dispatchEvent(e);
  return e;
};

describe('the frame', () => {
  it('loads the settings at mount, and the list loads the folders before the files', async () => {
    await mountApp();
    const order = bridge.log.map((c) => c.cmd);
    expect(order[0]).toBe('get_setting');
    expect(order.indexOf('get_folders')).toBeLessThan(order.indexOf('get_files'));
    expect(useFilesStore().files).toHaveLength(3);
  });

  it('shows the bar of the missing and duplicates views only in those views', async () => {
    const app = await mountApp();
    useFilesStore();
    expect(app.find('[data-region="missing-bar"]').exists()).toBe(false);
    applyFilters({ sidebarFilter: 'missing' });
    await flushPromises();
    expect(app.find('[data-region="missing-bar"]').exists()).toBe(true);
    applyFilters({ sidebarFilter: 'duplicates' });
    await flushPromises();
    expect(app.find('[data-region="missing-bar"]').exists()).toBe(false);
    expect(app.find('[data-region="duplicates-bar"]').exists()).toBe(true);
    for (const region of ['toolbar', 'sidebar', 'filelist', 'player', 'inspector', 'statusbar']) {
      expect(app.find(`[data-region="${region}"]`).exists(), region).toBe(true);
    }
  });

  it('moves through the list with the arrows, selects all with Ctrl+A, and rests while the sheet is open', async () => {
    await mountApp();
    useFilesStore();
    key({ key: 'ArrowDown' });
    key({ key: 'ArrowDown' });
    expect(useSelectionStore().activeFile?.id).toBe(2);
    key({ key: 'ArrowUp' });
    expect(useSelectionStore().activeFile?.id).toBe(1);
    useFoldersStore().openExcludedFoldersSheet();
    await flushPromises();
    expect(key({ key: 'a', ctrlKey: true }).defaultPrevented).toBe(false);
    expect(useSelectionStore().selectedIds.size).toBe(1);
    useFoldersStore().closeExcludedFoldersSheet();
    expect(key({ key: 'a', ctrlKey: true }).defaultPrevented).toBe(true);
    expect(useSelectionStore().selectedIds.size).toBe(3);
  });

  it('takes its keys away when it unmounts', async () => {
    const app = await mountApp();
    app.unmount();
    wrapper = null;
    expect(key({ key: 'ArrowDown' }).defaultPrevented).toBe(false);
  });
});
