import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { flushPromises } from '@vue/test-utils';
import { toRaw } from 'vue';
import type { FakeBridge } from '../testing/fakeBridge';
import { dataVersion, freshStores } from '../testing/storePage';
import { fileRow as row } from '../testing/fileRow';
import type { CommandName, CommandResult } from '../api/commandMap';
import type { FileDto, LibraryStats } from '../api/records';
import {
  deletionMessage,
  initialFilters,
  isDefaultView,
  readStoredSort,
  useFilesStore,
  type FileFilters,
} from './files';
import { useToastStore } from './toast';
import { useSelectionStore } from '../stores/selection';
import * as sync from '../sync/library';
import { applyFilters } from '../testing/filterActions';
import { useStatsStore } from '../stores/stats';
import { useDuplicatesStore } from '../stores/duplicates';

let bridge: FakeBridge;

beforeEach(() => {
  bridge = freshStores();
});

afterEach(() => bridge.remove());

const listCalls = () => bridge.log.filter((c) => c.cmd === 'get_files').length;

const toRawRows = (files: ReturnType<typeof useFilesStore>) => toRaw(files.files) as FileDto[];

async function loaded(rows: FileDto[]) {
  const files = useFilesStore();
  const done = files.loadFiles();
  bridge.take('get_files').resolve(rows);
  await done;
  return files;
}

describe('loadFiles', () => {
  it('drops a late answer whole: no rows, no message, not even loading', async () => {
    const files = useFilesStore();
    const first = files.loadFiles();
    const second = files.loadFiles();
    const [old, fresh] = bridge.held('get_files');
    old.resolve([row(1)]);
    await first;
    expect(files.files).toEqual([]);
    expect(files.loading).toBe(true);
    fresh.resolve([row(2)]);
    await second;
    expect(files.files.map((f) => f.id)).toEqual([2]);
    expect(files.loading).toBe(false);

    const third = files.loadFiles();
    const fourth = files.loadFiles();
    const [late, newest] = bridge.held('get_files');
    newest.resolve([row(3)]);
    await fourth;
    late.reject('disk on fire');
    await third;
    expect(files.files.map((f) => f.id)).toEqual([3]);
    expect(files.loading).toBe(false);
    expect(useToastStore().message).toBeNull();
  });

  it('sends the whole filter with an empty search as null and shows a failure of the newest load', async () => {
    const files = useFilesStore();
    applyFilters({ category: 'bd' });
    const done = files.loadFiles();
    const call = bridge.take('get_files');
    expect(call.args.filters).toMatchObject({ search: null, category: 'bd', sortBy: 'dateAdded', sortDir: 'desc', tagMode: 'any' });
    expect(Object.keys(call.args.filters as object)).toHaveLength(19);
    call.reject('database is locked');
    await done;
    expect(useToastStore().message).toBe('Could not load the file list: database is locked');
    expect(files.loading).toBe(false);
  });

  it('keeps the selection of listed ids, re-selects the active file and copies its new fields', async () => {
    const files = await loaded([row(1), row(2), row(3)]);
    useSelectionStore().selectFile(1);
    useSelectionStore().selectFile(2, { ctrlKey: true });
    useSelectionStore().selectFile(1, { ctrlKey: true }); // deselects row 2; row 3 stays active
    expect(useSelectionStore().activeFile?.id).toBe(3);
    const active = useSelectionStore().activeFile!;
    const done = files.loadFiles();
    bridge.take('get_files').resolve([row(3, { comment: 'new' }), row(4)]);
    await done;
    expect([...useSelectionStore().selectedIds]).toEqual([3]);
    expect(useSelectionStore().activeFile).toBe(active);
    expect(useSelectionStore().activeFile?.comment).toBe('new');
  });

  it('fills the levels read this run into reloaded rows that have none, and only those', async () => {
    const files = await loaded([row(1), row(2)]);
    bridge.answer('get_audio_levels', { peakAbs: 0.5, rmsTotal: 0.1 });
    await files.loadAudioLevels(1);
    await files.loadAudioLevels(2);
    const done = files.loadFiles();
    bridge.take('get_files').resolve([row(1), row(2, { peakAbs: 0.9, rmsTotal: null }), row(3)]);
    await done;
    expect(files.files.map((f) => [f.peakAbs, f.rmsTotal])).toEqual([
      [0.5, 0.1],
      [0.9, 0.1],
      [null, null],
    ]);
    expect(useSelectionStore().selectedIds.size).toBe(0);
  });

  it('keeps an active file that is no longer listed', async () => {
    const files = await loaded([row(1), row(2)]);
    useSelectionStore().selectFile(0);
    const done = files.loadFiles();
    bridge.take('get_files').resolve([row(2)]);
    await done;
    expect(useSelectionStore().activeFile?.id).toBe(1);
    expect(useSelectionStore().activeIndex).toBe(-1);
    expect(useSelectionStore().selectedIds.size).toBe(0);
  });
});

describe('sort storage', () => {
  it.each([
    [null, 'dateAdded', 'desc'],
    ['not json', 'dateAdded', 'desc'],
    ['{"sortBy":"name","sortDir":"asc"}', 'name', 'asc'],
    ['{"sortBy":null}', 'dateAdded', 'desc'],
    ['{"sortBy":"whatever"}', 'whatever', 'desc'],
  ])('%s reads as %s %s', (text, by, dir) => {
    expect(readStoredSort(text)).toEqual({ sortBy: by, sortDir: dir });
  });

  it('moves the legacy key only when the current one is absent', () => {
    setActivePinia(createPinia());
    localStorage.setItem('wendrake_sort', '{"sortBy":"bpm","sortDir":"asc"}');
    expect(useFilesStore().sortBy).toBe('bpm');
    expect(localStorage.getItem('tolvy_sort')).toBe('{"sortBy":"bpm","sortDir":"asc"}');
    expect(localStorage.getItem('wendrake_sort')).toBeNull();

    setActivePinia(createPinia());
    localStorage.setItem('wendrake_sort', '{"sortBy":"name"}');
    expect(useFilesStore().sortBy).toBe('bpm');
    expect(localStorage.getItem('wendrake_sort')).toBe('{"sortBy":"name"}');
  });

  it('setSort stores before it reloads', async () => {
    const files = useFilesStore();
    const done = files.setSort('name', 'asc');
    expect(localStorage.getItem('tolvy_sort')).toBe('{"sortBy":"name","sortDir":"asc"}');
    await Promise.resolve();
    bridge.take('get_files').resolve([]);
    await done;
    expect(bridge.log.find((c) => c.cmd === 'get_files')?.args.filters).toMatchObject({ sortBy: 'name', sortDir: 'asc' });
  });

  it('reads the tag mode', () => {
    setActivePinia(createPinia());
    localStorage.setItem('tolvy_tag_mode', 'all');
    expect(useFilesStore().filters.tagMode).toBe('all');
  });
});

describe('selection', () => {
  // Each case: clicks as [index, modifiers], then the selection, active id and what navigateBy does.
  const cases: { name: string; clicks: [number, object?][]; selected: number[]; active: number | null }[] = [
    { name: 'plain click', clicks: [[2]], selected: [3], active: 3 },
    { name: 'shift before any anchor acts as a plain click', clicks: [[2, { shiftKey: true }]], selected: [3], active: 3 },
    { name: 'shift range from the anchor, both ends', clicks: [[3], [1, { shiftKey: true }]], selected: [2, 3, 4], active: 2 },
    { name: 'shift keeps the anchor', clicks: [[1], [3, { shiftKey: true }], [0, { shiftKey: true }]], selected: [1, 2], active: 1 },
    { name: 'ctrl adds and activates', clicks: [[0], [2, { ctrlKey: true }]], selected: [1, 3], active: 3 },
    // Meta is the Super key on Linux: a click with it is a plain click.
    { name: 'meta is no ctrl', clicks: [[0], [2, { metaKey: true }]], selected: [3], active: 3 },
    { name: 'ctrl on the active row deselects it but leaves it active', clicks: [[1], [1, { ctrlKey: true }]], selected: [], active: 2 },
    { name: 'shift with ctrl counts as shift', clicks: [[0], [2, { shiftKey: true, ctrlKey: true }]], selected: [1, 2, 3], active: 3 },
    { name: 'a click beyond the rows does nothing', clicks: [[9]], selected: [], active: null },
  ];
  it.each(cases)('$name', async ({ clicks, selected, active }) => {
    await loaded([row(1), row(2), row(3), row(4), row(5)]);
    for (const [i, mods] of clicks) useSelectionStore().selectFile(i, mods);
    expect([...useSelectionStore().selectedIds].sort()).toEqual(selected);
    expect(useSelectionStore().activeFile?.id ?? null).toBe(active);
  });

  it.each([
    { rows: 3, start: null, step: -1, target: 0, active: 1 },
    { rows: 3, start: null, step: 1, target: 0, active: 1 },
    { rows: 3, start: 2, step: 1, target: 2, active: 3 },
    { rows: 3, start: 0, step: -1, target: 0, active: 1 },
    { rows: 3, start: 1, step: 1, target: 2, active: 3 },
    { rows: 0, start: null, step: 1, target: 0, active: null },
  ])('navigateBy $step from $start of $rows rows selects $target', async ({ rows, start, step, target, active }) => {
    await loaded(Array.from({ length: rows }, (_, i) => row(i + 1)));
    if (start !== null) {
      useSelectionStore().selectFile(0);
      useSelectionStore().selectFile(2, { shiftKey: true });
      useSelectionStore().selectFile(start, { ctrlKey: true });
      useSelectionStore().selectFile(start);
    }
    expect(useSelectionStore().navigateBy(step)).toBe(target);
    expect(useSelectionStore().activeFile?.id ?? null).toBe(active);
    expect([...useSelectionStore().selectedIds]).toEqual(active === null ? [] : [active]);
  });

  it('selectAll activates the first row only when none is active', async () => {
    await loaded([row(1), row(2)]);
    useSelectionStore().selectAll();
    expect(useSelectionStore().activeFile?.id).toBe(1);
    expect(useSelectionStore().selectedIds.size).toBe(2);
    useSelectionStore().selectFile(1);
    useSelectionStore().selectAll();
    expect(useSelectionStore().activeFile?.id).toBe(2);
  });
});

describe('markup changes', () => {
  type Case = {
    name: string;
    setup: Partial<FileFilters>;
    run: (s: ReturnType<typeof useFilesStore>) => Promise<unknown>;
    cmd: CommandName;
    answer?: unknown;
    field: Partial<FileDto>;
    reload: boolean;
  };
  const cases: Case[] = [
    { name: 'category inside the category filter', setup: { category: 'bd' }, run: () => sync.updateCategory(1, 'bd'), cmd: 'update_category', field: { category: 'bd' }, reload: false },
    { name: 'category leaving the category filter', setup: { category: 'bd' }, run: () => sync.updateCategory(1, 'sd'), cmd: 'update_category', field: { category: 'sd' }, reload: true },
    { name: 'category without a filter', setup: {}, run: () => sync.updateCategory(1, 'sd'), cmd: 'update_category', field: { category: 'sd' }, reload: false },
    { name: 'categories leaving the filter', setup: { category: 'bd' }, run: () => sync.updateCategories([1, 2], 'sd'), cmd: 'update_categories', field: { category: 'sd' }, reload: true },
    { name: 'comment cleared in the comments view', setup: { sidebarFilter: 'withComments' }, run: () => sync.updateComment(1, '  '), cmd: 'update_comment', field: { comment: '  ' }, reload: true },
    { name: 'comment written in the comments view', setup: { sidebarFilter: 'withComments' }, run: () => sync.updateComment(1, 'x'), cmd: 'update_comment', field: { comment: 'x' }, reload: false },
    { name: 'comment cleared elsewhere', setup: {}, run: () => sync.updateComment(1, ''), cmd: 'update_comment', field: { comment: '' }, reload: false },
    { name: 'tempo with a tempo range', setup: { bpmMin: 100 }, run: () => sync.setManualBpm(1, 120), cmd: 'set_manual_bpm', field: { bpm: 120, bpmSource: 'manual' }, reload: true },
    { name: 'tempo with a tempo list', setup: { bpmIn: [120] }, run: () => sync.setManualBpm(1, null), cmd: 'set_manual_bpm', field: { bpm: null, bpmSource: null }, reload: true },
    { name: 'tempo without tempo filters', setup: {}, run: () => sync.setManualBpm(1, 90), cmd: 'set_manual_bpm', field: { bpm: 90, bpmSource: 'manual' }, reload: false },
    { name: 'favourite off in the favourites view', setup: { sidebarFilter: 'favorites' }, run: () => sync.toggleFavorite(1), cmd: 'toggle_favorite', answer: false, field: { isFavorite: false }, reload: true },
    { name: 'favourite on in the favourites view', setup: { sidebarFilter: 'favorites' }, run: () => sync.toggleFavorite(1), cmd: 'toggle_favorite', answer: true, field: { isFavorite: true }, reload: false },
    { name: 'favourites off in the favourites view', setup: { sidebarFilter: 'favorites' }, run: () => sync.setFavorites([1], false), cmd: 'set_favorites', field: { isFavorite: false }, reload: true },
    { name: 'favourites on elsewhere', setup: {}, run: () => sync.setFavorites([1, 2], true), cmd: 'set_favorites', field: { isFavorite: true }, reload: false },
  ];

  it.each(cases)('$name', async ({ setup, run, cmd, answer, field, reload }) => {
    const files = await loaded([row(1, { isFavorite: true }), row(2)]);
    applyFilters(setup);
    // The reload of that filter is left unanswered: the rows stay as listed.
    await Promise.resolve();
    useSelectionStore().selectFile(0);
    const before = listCalls();
    // The table mixes commands; each row's answer is that command's.
    bridge.answer(cmd, (answer ?? null) as CommandResult<typeof cmd>);
    bridge.answer('get_files', [row(1), row(2)]);
    await run(files);
    expect(listCalls() - before).toBe(reload ? 1 : 0);
    expect(dataVersion()).toBe(1);
    if (!reload) {
      expect(files.files[0]).toMatchObject(field);
      expect(useSelectionStore().activeFile).toMatchObject(field);
    }
  });

  it('rolls an optimistic change back on the listed row and the active file and passes the error on', async () => {
    const files = await loaded([row(1), row(2, { isFavorite: true })]);
    useSelectionStore().selectFile(0);
    const change = sync.setFavorites([1, 2], false);
    expect(files.files.map((f) => f.isFavorite)).toEqual([false, false]);
    bridge.take('set_favorites').reject('disk full');
    await expect(change).rejects.toBe('disk full');
    expect(files.files.map((f) => f.isFavorite)).toEqual([false, true]);
    expect(dataVersion()).toBe(0);
  });

  it('never patches a missing row, and a list of missing rows calls nothing', async () => {
    const files = await loaded([row(1, { isMissing: true, category: 'bd' }), row(2)]);
    await sync.updateCategories([1], 'sd');
    await sync.setFavorites([1], true);
    expect(bridge.log.filter((c) => c.cmd === 'update_categories' || c.cmd === 'set_favorites')).toEqual([]);
    expect(dataVersion()).toBe(0);

    bridge.answer('update_categories', null);
    await sync.updateCategories([1, 2], 'sd');
    expect(bridge.log.find((c) => c.cmd === 'update_categories')?.args).toEqual({ ids: [2], category: 'sd' });
    expect(files.files.map((f) => f.category)).toEqual(['bd', 'sd']);

    bridge.answer('update_category', null);
    await sync.updateCategory(1, 'cy');
    expect(files.files[0].category).toBe('bd');
  });

  it('an empty id list does nothing at all', async () => {
    await loaded([row(1)]);
    await sync.setFavorites([], true);
    expect(bridge.log.some((c) => c.cmd === 'set_favorites')).toBe(false);
  });

  it('a failing plain change leaves everything as it was', async () => {
    const files = await loaded([row(1)]);
    const change = sync.updateComment(1, 'hi');
    bridge.take('update_comment').reject('locked');
    await expect(change).rejects.toBe('locked');
    expect(files.files[0].comment).toBe('');
    expect(dataVersion()).toBe(0);
  });

  it('Ctrl+D toggles only a present active file', async () => {
    await loaded([row(1, { isMissing: true })]);
    useSelectionStore().selectFile(0);
    await sync.toggleFavoriteActive();
    expect(bridge.log.some((c) => c.cmd === 'toggle_favorite')).toBe(false);
  });
});

describe('deletions', () => {
  describe('removing duplicates and the file in the player', () => {
    const dup = (id: number, groupIndex: number) => ({ ...row(id), groupIndex, level: 'green' as const });
    // Two groups: 1 and 2 copies of one sample, 3 and 4 of another.
    const answer = { rows: [dup(1, 0), dup(2, 0), dup(3, 1), dup(4, 1)], skippedNull: 0, groups: 2 };
    it.each([
      // The kept copy's group lost its other copy: it leaves the list, not the player.
      { name: 'a kept copy no longer listed stays', active: 0, check: 1, after: [dup(3, 1), dup(4, 1)], kept: 1 },
      { name: 'a kept copy still listed stays', active: 0, check: 1, after: [dup(1, 0), dup(3, 1), dup(4, 1)], kept: 1 },
      { name: 'a removed copy goes', active: 1, check: 1, after: [dup(3, 1), dup(4, 1)], kept: null },
      { name: 'a copy of another group stays', active: 2, check: 1, after: [dup(3, 1), dup(4, 1)], kept: 3 },
    ])('$name', async ({ active, check, after, kept }) => {
      const files = useFilesStore();
      bridge.answer('get_duplicates', answer);
      await applyFilters({ sidebarFilter: 'duplicates' });
      await flushPromises();
      expect(files.files.map((f) => f.id)).toEqual([1, 2, 3, 4]);
      useSelectionStore().selectFile(active);
      useDuplicatesStore().toggleDuplicateCheck(check);
      bridge.answer('delete_duplicates', { deleted: 1, missing: 0, failed: 0, error: null });
      bridge.answer('get_duplicates', { rows: after, skippedNull: 0, groups: 1 });
      await sync.deleteDuplicates('library_only', true);
      expect(bridge.log.find((c) => c.cmd === 'delete_duplicates')?.args.groups).toEqual([{ deleteIds: [2], survivorIds: [1] }]);
      expect(useSelectionStore().activeFile?.id ?? null).toBe(kept);
    });
  });

  it.each([
    { name: 'library-only outside duplicates removes rows without a reload', mode: 'library_only', view: 'all', fail: false, reload: false },
    { name: 'to the trash reloads', mode: 'trash', view: 'all', fail: false, reload: true },
    { name: 'permanent reloads', mode: 'permanent', view: 'all', fail: false, reload: true },
    { name: 'a failed removal reloads', mode: 'library_only', view: 'all', fail: true, reload: true },
    { name: 'library-only in the duplicates view reloads', mode: 'library_only', view: 'duplicates', fail: false, reload: true },
  ] as const)('$name', async ({ mode, view, fail, reload }) => {
    const files = await loaded([row(1), row(2), row(3)]);
    bridge.answer('get_duplicates', { rows: [], skippedNull: 0, groups: 0 });
    bridge.answer('get_files', [row(1), row(2), row(3)]);
    await applyFilters({ sidebarFilter: view });
    const listed = bridge.log.filter((c) => c.cmd === 'get_files' || c.cmd === 'get_duplicates').length;
    useSelectionStore().selectFile(0);
    useSelectionStore().selectFile(1, { shiftKey: true });
    if (fail) bridge.answer('delete_files', () => Promise.reject('no rights'));
    else bridge.answer('delete_files', { deleted: 2, missing: 0, failed: 0, error: null });
    bridge.answer('get_files', [row(3)]);
    bridge.answer('get_duplicates', { rows: [], skippedNull: 0, groups: 0 });
    await sync.deleteFiles([1, 2], mode);
    const reloads = bridge.log.filter((c) => c.cmd === 'get_files' || c.cmd === 'get_duplicates').length - listed;
    expect(reloads).toBe(reload ? 1 : 0);
    if (view !== 'duplicates') expect(files.files.map((f) => f.id)).toEqual([3]);
    expect(useSelectionStore().activeFile).toBeNull();
    expect(useSelectionStore().selectedIds.size).toBe(0);
    expect(dataVersion()).toBe(1);
    if (fail) expect(useToastStore().message).toBe('Could not delete the files: no rights');
  });

  it.each([
    [null, null],
    [{ deleted: 1, missing: 0, failed: 0, error: null }, null],
    [{ deleted: 0, missing: 0, failed: 2, error: null }, 'Could not delete 2 file(s) from disk'],
    [{ deleted: 0, missing: 0, failed: 2, error: 'busy' }, 'Could not delete 2 file(s) from disk: busy'],
    [{ deleted: 0, missing: 0, failed: 1, error: '' }, 'Could not delete 1 file(s) from disk'],
    [{ deleted: 0, missing: 3, failed: 0, error: null }, '3 file(s) were not on disk — moved to Missing.'],
    [{ deleted: 0, missing: 3, failed: 1, error: 'x' }, 'Could not delete 1 file(s) from disk: x'],
  ])('after a deletion with %j the message is %s', (summary, text) => {
    expect(deletionMessage(summary)).toBe(text);
  });

  it('removing all missing files reports the count and clears the active file', async () => {
    await loaded([row(1)]);
    useSelectionStore().selectFile(0);
    bridge.answer('delete_missing_files', 4);
    bridge.answer('get_files', []);
    await sync.deleteAllMissing();
    expect(useSelectionStore().activeFile).toBeNull();
    expect(useToastStore().message).toBe('4 file(s) removed from the library');
    expect(useToastStore().kind).toBe('success');
  });
});

describe('missing files found by the page', () => {
  it('markMissing drops the row outside the missing view and keeps it marked inside it', async () => {
    const files = await loaded([row(1), row(2)]);
    useSelectionStore().selectFile(0);
    sync.markMissing('/lib/f1.wav');
    expect(files.files.map((f) => f.id)).toEqual([2]);
    expect(useSelectionStore().activeFile).toBeNull();

    const missing = await loaded([row(1), row(2)]);
    applyFilters({ sidebarFilter: 'missing' });
    sync.markMissing('/lib/f2.wav');
    expect(missing.files.map((f) => [f.id, f.isMissing])).toEqual([[1, false], [2, true]]);
    await flushPromises();
    expect(dataVersion()).toBe(2);
  });
});

describe('caches and statistics', () => {
  it('loads peaks once per id at a time and keeps what arrived', async () => {
    const files = await loaded([row(1), row(2)]);
    const a = files.loadPeaksForIds([1, 2]);
    void files.loadPeaksForIds([2]);
    expect(bridge.held('get_mini_peaks')).toHaveLength(1);
    bridge.take('get_mini_peaks').resolve({ '1': [0.5] });
    await a;
    expect(files.getPeaks(1)).toEqual([0.5]);
    expect(files.getPeaks(2)).toEqual([]);
    void files.loadPeaksForIds([1, 2]);
    expect(bridge.held('get_mini_peaks')[0].args).toEqual({ ids: [2] });
  });

  it('drops level answers that arrive after the cache was emptied', async () => {
    const files = await loaded([row(1)]);
    useSelectionStore().selectFile(0);
    const load = files.loadAudioLevels(1);
    files.invalidateAudioLevels();
    bridge.take('get_audio_levels').resolve({ peakAbs: 0.5, rmsTotal: 0.1 });
    await load;
    expect(useSelectionStore().activeAudioLevels).toBeUndefined();
    bridge.answer('get_audio_levels', () => Promise.reject('unreadable'));
    await files.loadAudioLevels(1);
    await files.loadAudioLevels(1);
    expect(useSelectionStore().activeAudioLevels).toBeNull();
    expect(bridge.log.filter((c) => c.cmd === 'get_audio_levels')).toHaveLength(2);
  });

  it('a late totals answer never overwrites a newer one', async () => {
    const stats = useStatsStore();
    const calls: ((v: LibraryStats) => void)[] = [];
    bridge.answer('get_stats', () => new Promise((r) => calls.push(r)));
    const first = stats.loadCollectionStats();
    const second = stats.loadCollectionStats();
    calls[1]({ totalFiles: 2, totalSize: 20, totalDuration: 2 });
    await second;
    calls[0]({ totalFiles: 1, totalSize: 10, totalDuration: 1 });
    await first;
    expect(stats.collectionStats.totalFiles).toBe(2);
  });

  it('detail statistics dropped by an invalidation stay dropped', async () => {
    const stats = useStatsStore();
    const load = stats.loadCollectionDetailStats();
    stats.invalidateCollectionDetailStats();
    bridge.take('get_collection_stats').resolve({ duration: [], bitDepth: [], channels: [], sampleRate: [], size: [], categories: [] });
    await load;
    expect(stats.collectionDetailStats).toBeNull();
  });
});

describe('appendBatch', () => {
  const base = () => initialFilters('any');
  it.each<[string, Partial<FileFilters>, string, string, boolean]>([
    ['the default view', {}, 'dateAdded', 'desc', true],
    ['the default view with the all-tags mode', { tagMode: 'all' }, 'dateAdded', 'desc', true],
    ['a search', { search: 'kick' }, 'dateAdded', 'desc', false],
    ['sorted by name', {}, 'name', 'desc', false],
    ['oldest first', {}, 'dateAdded', 'asc', false],
    ['favourites', { sidebarFilter: 'favorites' }, 'dateAdded', 'desc', false],
    ['a folder', { folderId: 1 }, 'dateAdded', 'desc', false],
    ['a tag', { tagIds: [1] }, 'dateAdded', 'desc', false],
    ['a tempo list', { bpmIn: [120] }, 'dateAdded', 'desc', false],
    ['a channel count', { channels: 1 }, 'dateAdded', 'desc', false],
  ])('in %s appends: %s', async (_name, filters, by, dir, appends) => {
    expect(isDefaultView({ ...base(), ...filters }, by, dir)).toBe(appends);
    const files = await loaded([row(1)]);
    applyFilters(filters);
    void files.setSort(by, dir);
    files.appendBatch([row(1), row(5), row(4)]);
    expect(files.files.map((f) => f.id)).toEqual(appends ? [1, 5, 4] : [1]);
  });
});

describe('scan rows arriving while the list reloads', () => {
  const ids = (files: ReturnType<typeof useFilesStore>) => files.files.map((f) => f.id);
  const sums = (files: ReturnType<typeof useFilesStore>) => ({
    duration: files.filteredDuration,
    size: files.listedSize,
  });
  const expectedSums = (list: FileDto[]) => ({
    duration: list.reduce((s, f) => s + (f.duration ?? 0), 0),
    size: list.reduce((s, f) => s + (f.fileSize ?? 0), 0),
  });
  const r = (id: number) => row(id, { duration: id / 2, fileSize: id * 10 });

  it.each<[string, Partial<FileFilters>, Partial<FileFilters> | null, number[], number[][], number[], number[]]>([
    // name, view at the start, view the reload asks for, listed before,
    // batches heard while the answer is out, the answer, the rows at the end
    ['a reload of the default view keeps every heard row once',
      {}, null, [1, 2], [[2, 3, 3, 4], [4, 5]], [3, 2, 1], [3, 2, 1, 4, 5]],
    ['an answer that already holds every heard row lists each once',
      {}, null, [1], [[2], [3, 2]], [3, 2, 1], [3, 2, 1]],
    ['a reload into a search adds no heard row',
      {}, { search: 'kick' }, [1, 2], [[3], [4, 1]], [2], [2]],
    ['a search stays without scan rows while its reload is out',
      { search: 'kick' }, { channels: 2 }, [2], [[3]], [2], [2]],
    ['clearing a search shows the answer and the rows stored after its query',
      { search: 'kick' }, { search: '' }, [2], [[3], [4]], [3, 2, 1], [3, 2, 1, 4]],
  ])('%s', async (_name, start, asked, before, heard, answer, end) => {
    const files = useFilesStore();
    if (Object.keys(start).length > 0) applyFilters(start);
    const first = files.loadFiles();
    bridge.take('get_files').resolve(before.map(r));
    await first;
    await flushPromises();
    bridge.log.length = 0;

    const reload = asked ? applyFilters(asked) : files.loadFiles();
    await Promise.resolve();
    for (const batch of heard) files.appendBatch(batch.map(r));
    // What the page shows while the answer is out has no id twice.
    expect(new Set(ids(files)).size).toBe(files.files.length);
    bridge.take('get_files').resolve(answer.map(r));
    await reload;
    expect(ids(files)).toEqual(end);
    expect(sums(files)).toEqual(expectedSums(end.map(r)));
  });

  it('an answer dropped for a newer load adds nothing back, and the newest one does', async () => {
    const files = await loaded([r(1)]);
    const older = files.loadFiles();
    files.appendBatch([r(2)]);
    const newer = files.loadFiles();
    files.appendBatch([r(3)]);
    const [late, fresh] = bridge.held('get_files');
    fresh.resolve([r(1)]);
    await newer;
    expect(ids(files)).toEqual([1, 3]);
    late.resolve([r(9)]);
    await older;
    expect(ids(files)).toEqual([1, 3]);
    // The next batch lands at the end, once.
    files.appendBatch([r(3), r(4)]);
    expect(ids(files)).toEqual([1, 3, 4]);
  });

  it('keeps the totals, the selection size and the active row in step as rows arrive', async () => {
    const files = await loaded([r(1), r(2)]);
    useSelectionStore().selectFile(1);
    expect(useSelectionStore().selectedSize).toBe(20);
    expect(useSelectionStore().activeIndex).toBe(1);
    for (let id = 3; id < 200; id += 2) files.appendBatch([r(id), r(id + 1), r(id)]);
    const listed = toRawRows(files);
    expect(listed.map((f) => f.id)).toEqual(Array.from({ length: 200 }, (_, i) => i + 1));
    expect(sums(files)).toEqual(expectedSums(listed));
    expect(useSelectionStore().selectedSize).toBe(20);
    expect(useSelectionStore().activeIndex).toBe(1);
    useSelectionStore().selectAll();
    const all = expectedSums(listed).size;
    expect(useSelectionStore().selectedSize).toBe(all);
    files.appendBatch([r(500)]);
    expect(files.listedSize).toBe(all + 5000);
    expect(useSelectionStore().selectedSize).toBe(all);
  });

  it('finds the active file when a batch lists it again', async () => {
    const files = await loaded([r(1), r(2)]);
    useSelectionStore().selectFile(0);
    const reload = files.loadFiles();
    bridge.take('get_files').resolve([r(2)]);
    await reload;
    expect(useSelectionStore().activeIndex).toBe(-1);
    files.appendBatch([r(3), r(1)]);
    expect(useSelectionStore().activeIndex).toBe(2);
  });
});

describe('a missing file brought back', () => {
  it('reloads the collection totals with the sidebar counts, so the status bar and the sidebar agree', async () => {
    await loaded([row(1, { isMissing: true }), row(2)]);
    bridge.answer('check_file_exists', true);
    bridge.answer('get_folders', []);
    bridge.answer('get_stats', { totalFiles: 505, totalSize: 0, totalDuration: 0 });
    const before = bridge.log.filter((c) => c.cmd === 'get_stats').length;
    expect(await sync.recheckMissing(1)).toBe(true);
    await flushPromises();
    expect(bridge.log.filter((c) => c.cmd === 'get_stats').length).toBe(before + 1);
    expect(useStatsStore().collectionStats.totalFiles).toBe(505);
  });
});

describe('lists had without waiting for get_files', () => {
  it('the first load takes the answer of the request sent at start-up', async () => {
    const files = useFilesStore();
    files.prefetchFiles();
    files.prefetchFiles();
    expect(listCalls()).toBe(1);
    const early = bridge.take('get_files');
    const done = files.loadFiles();
    expect(files.loading).toBe(true);
    early.resolve([row(1), row(2)]);
    await done;
    expect(listCalls()).toBe(1);
    expect(files.files.map((f) => f.id)).toEqual([1, 2]);
  });

  it.each([
    ['another list was asked for', () => void applyFilters({ category: 'bd' })],
    ['a row changed', () => sync.libraryChanged('stamp')],
  ])('the early answer is dropped when %s', async (_name, between) => {
    const files = useFilesStore();
    files.prefetchFiles();
    bridge.take('get_files').resolve([row(1)]);
    // A change of the library is followed up at the end of its tick: wait for it.
    const followUp = between();
    if (followUp) await followUp;
    const done = files.loadFiles();
    bridge.take('get_files').resolve([row(2)]);
    await done;
    expect(files.files.map((f) => f.id)).toEqual([2]);
  });

  it('an early failure is reported by the first load', async () => {
    const files = useFilesStore();
    files.prefetchFiles();
    bridge.take('get_files').reject('disk on fire');
    await files.loadFiles();
    expect(useToastStore().message).toBe('Could not load the file list: disk on fire');
  });

  async function search(files: ReturnType<typeof useFilesStore>, text: string, rows: FileDto[] | null) {
    applyFilters({ search: text });
    const done = files.loadFiles();
    if (rows) bridge.take('get_files').resolve(rows);
    await done;
  }

  it('clearing a search shows the rows it had without asking again', async () => {
    const files = await loaded([row(1), row(2), row(3)]);
    await search(files, 'k', [row(2)]);
    await search(files, 'ki', [row(2)]);
    const calls = listCalls();
    await search(files, '', null);
    expect(listCalls()).toBe(calls);
    expect(files.files.map((f) => f.id)).toEqual([1, 2, 3]);
  });

  it.each([
    ['a favourite changed', async () => {
      bridge.answer('toggle_favorite', true);
      await sync.toggleFavorite(2);
    }],
    ['library contents changed elsewhere', async () => sync.libraryChanged('stamp')],
    ['a scan sent rows', async (f: ReturnType<typeof useFilesStore>) => f.appendBatch([row(9)])],
    ['the search view was refreshed', async (f: ReturnType<typeof useFilesStore>) => {
      const done = f.loadFiles();
      bridge.take('get_files').resolve([row(2)]);
      await done;
    }],
  ])('clearing asks again when %s in between', async (_name, between) => {
    const files = await loaded([row(1), row(2), row(3)]);
    await search(files, 'k', [row(2)]);
    await between(files);
    await search(files, '', [row(1), row(2), row(3), row(4)]);
    expect(files.files.map((f) => f.id)).toEqual([1, 2, 3, 4]);
  });
});

describe('the one owner of the query', () => {
  const lists = () => bridge.log.filter((c) => c.cmd === 'get_files' || c.cmd === 'get_duplicates');
  type Store = ReturnType<typeof useFilesStore>;

  it.each<[string, (f: Store) => unknown, string[], Record<string, unknown>]>([
    ['one filter', () => applyFilters({ category: 'bd' }), ['get_files'], { category: 'bd' }],
    ['several changes in one tick', (f) => {
      applyFilters({ category: 'bd' });
      applyFilters({ channels: 2 });
      void f.setSort('name', 'asc');
      void f.setTagMode('all');
    }, ['get_files'], { category: 'bd', channels: 2, sortBy: 'name', sortDir: 'asc', tagMode: 'all' }],
    ['a change and a load started in the same tick', (f) => {
      applyFilters({ search: 'kick' });
      void f.loadFiles();
    }, ['get_files'], { search: 'kick' }],
    ['a folder of the tree', (f) => f.selectFolder('/lib/Drums'), ['get_files'], { sidebarFilter: 'all', subdirPath: '/lib/Drums', folderId: null }],
    ['a category chosen', (f) => f.toggleCategory('sd'), ['get_files'], { category: 'sd' }],
    ['a statistics row', (f) => f.applyStatFilter('channels', { label: 'Mono', count: 1 }, false), ['get_files'], { channels: 1 }],
    ['a statistics row that is no filter', (f) => f.applyStatFilter('channels', { label: '6 ch', count: 1 }, false), [], {}],
    ['the duplicates view', (f) => f.selectQuickFilter('duplicates'), ['get_duplicates'], {}],
    ['"Reset all"', async (f) => {
      await applyFilters({ category: 'bd', tagIds: [3], search: 'kick' });
      bridge.log.splice(0);
      await f.resetFilters();
    }, ['get_files'], { category: null, tagIds: [], search: 'kick' }],
  ])('%s: one reload carrying the change', async (_name, change, sent, expected) => {
    const files = useFilesStore();
    bridge.answer('get_files', []);
    bridge.answer('get_duplicates', { rows: [], skippedNull: 0, groups: 0 });
    await change(files);
    await flushPromises();
    expect(lists().map((c) => c.cmd)).toEqual(sent);
    if (sent[0] === 'get_files') expect(lists()[0].args.filters).toMatchObject(expected);
  });

  it('a change waits for the load that stood in for its reload, not an older one', async () => {
    const files = useFilesStore();
    const change = applyFilters({ search: 'kick' });
    void files.loadFiles();
    let settled = false;
    void change.then(() => (settled = true));
    await flushPromises();
    expect(settled).toBe(false);
    bridge.take('get_files').resolve([row(7)]);
    await change;
    expect(files.files.map((f) => f.id)).toEqual([7]);
  });

  it('keeps the filters and sort from being written outside its actions', () => {
    const files = useFilesStore();
    (files.filters as { category: string | null }).category = 'bd';
    (files.filters.tagIds as number[]).push(4);
    expect(files.filters.category).toBeNull();
    expect(files.filters.tagIds).toEqual([]);
    try {
      (files as unknown as { sortBy: string }).sortBy = 'name';
    } catch {
      // A refused write may throw; either way nothing changes.
    }
    expect(files.sortBy).toBe('dateAdded');
    expect(listCalls()).toBe(0);
  });

  it('keeps the tag mode from run to run', async () => {
    bridge.answer('get_files', []);
    await useFilesStore().setTagMode('all');
    setActivePinia(createPinia());
    expect(useFilesStore().filters.tagMode).toBe('all');
  });

  it('a change the caller made its own copy of stays the store\'s', async () => {
    const files = useFilesStore();
    bridge.answer('get_files', []);
    const ids = [1, 2];
    await applyFilters({ tagIds: ids });
    ids.push(3);
    expect(files.filters.tagIds).toEqual([1, 2]);
  });
});
