// What each user action sends, in order, once the page is at rest: every
// follow-up request goes out once, whatever number of stores it touches.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import type { FakeBridge } from '../testing/fakeBridge';
import { fileRow } from '../testing/fileRow';
import { listeningStores, scanSummary } from '../testing/storePage';
import { applyFilters } from '../testing/filterActions';
import type { SidebarFilter } from '../lib/fileFilters';
import { useDuplicatesStore } from '../stores/duplicates';
import { useFilesStore } from '../stores/files';
import { useFoldersStore } from '../stores/folders';
import { useSelectionStore } from '../stores/selection';
import * as sync from './library';

let bridge: FakeBridge;

const rows = [fileRow(1, { isFavorite: true }), fileRow(2, { isFavorite: true }), fileRow(3)];
const dup = (id: number) => ({ ...fileRow(id, { isFavorite: id === 2 }), groupIndex: 0, level: 'green' as const });

beforeEach(() => {
  bridge = listeningStores();
  bridge.answerAll({
    get_files: rows,
    get_duplicates: { rows: [dup(1), dup(2), dup(3)], skippedNull: 0, groups: 1 },
    get_filter_options: {
      categories: [], sampleRates: [], bitDepths: [], channels: [], durationCounts: [0, 0, 0, 0, 0],
      sizeCounts: [0, 0, 0, 0], bpmValues: [], tags: [],
    },
    get_audio_levels: { peakAbs: 0.5, rmsTotal: 0.1 },
    delete_files: { deleted: 1, missing: 0, failed: 0, error: null },
    delete_duplicates: { deleted: 1, missing: 0, failed: 0, error: null },
    toggle_favorite: (args) => args.id === 3,
  });
});

afterEach(() => bridge.remove());

/** The page at rest in a view with the first row active. */
async function view(sidebarFilter: SidebarFilter) {
  await useFoldersStore().loadFolders();
  await applyFilters({ sidebarFilter });
  await flushPromises();
  useSelectionStore().selectFile(0);
  await flushPromises();
}

/** Lets every answer and every reload asked for after it run. */
async function settle() {
  for (let i = 0; i < 5; i++) {
    await flushPromises();
    await new Promise((r) => setTimeout(r, 0));
  }
}

const LIST = 'get_files';
const COUNTS = 'get_sidebar_counts';
const TOTALS = 'get_stats';
const FOLDER_COUNTS = 'get_folder_file_counts';
const OPTIONS = 'get_filter_options';

describe('each user action sends each follow-up once', () => {
  it.each([
    {
      name: 'Delete to Trash',
      in: 'all' as const,
      act: () => sync.deleteFiles([1], 'trash'),
      sent: ['delete_files', LIST, COUNTS, TOTALS, FOLDER_COUNTS, OPTIONS],
    },
    {
      name: 'a library-only removal',
      in: 'all' as const,
      act: () => sync.deleteFiles([1], 'library_only'),
      sent: ['delete_files', COUNTS, TOTALS, FOLDER_COUNTS, OPTIONS],
    },
    {
      name: "a scan's end",
      in: 'all' as const,
      act: () => bridge.emit('scan-done', scanSummary()),
      sent: [OPTIONS, FOLDER_COUNTS, LIST, 'list_excluded_folders', COUNTS, TOTALS],
    },
    {
      name: 'a favourite in All',
      in: 'all' as const,
      act: () => sync.toggleFavorite(3),
      sent: ['toggle_favorite', COUNTS, OPTIONS],
    },
    {
      name: 'a favourite taken off in Favourites',
      in: 'favorites' as const,
      act: () => sync.toggleFavorite(1),
      sent: ['toggle_favorite', COUNTS, LIST, TOTALS, OPTIONS],
    },
    {
      name: 'a favourite in With comments',
      in: 'withComments' as const,
      act: () => sync.toggleFavorite(3),
      sent: ['toggle_favorite', COUNTS, OPTIONS],
    },
    {
      name: 'a duplicates removal',
      in: 'duplicates' as const,
      act: () => {
        useDuplicatesStore().toggleDuplicateCheck(1);
        return sync.deleteDuplicates('trash', true);
      },
      sent: ['delete_duplicates', 'get_duplicates', COUNTS, TOTALS, FOLDER_COUNTS, OPTIONS],
    },
  ])('$name', async ({ in: sidebarFilter, act, sent }) => {
    await view(sidebarFilter);
    useFilesStore();
    const from = bridge.log.length;
    await act();
    await settle();
    // The active file's levels are the inspector's, asked once per file.
    const made = bridge.log.slice(from).map((c) => c.cmd).filter((cmd) => cmd !== 'get_audio_levels');
    expect(made).toEqual(sent);
  });
});
