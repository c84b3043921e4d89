import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { flushPromises } from '@vue/test-utils';
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { answerListFollowUps, fileRow, listRows } from '../testing/fileRow';
import type { FileDto } from '../api/records';
import { useFilesStore } from './files';
import { NOT_PRESENT, useTagsStore } from './tags';
import { useSelectionStore } from '../stores/selection';
import * as sync from '../sync/library';
import { applyFilters } from '../testing/filterActions';
import { useLibraryStampStore } from '../stores/libraryStamp';

let bridge: FakeBridge;

beforeEach(() => {
  localStorage.clear();
  setActivePinia(createPinia());
  bridge = installFakeBridge();
  answerListFollowUps(bridge);
});
afterEach(() => bridge.remove());

const listed = (rows: FileDto[]) => listRows(bridge, rows);

const tagsOf = (files: ReturnType<typeof useFilesStore>) => files.files.map((f) => f.tags);

describe('loadTags', () => {
  it('shares one request between concurrent callers, also its failure', async () => {
    const tags = useTagsStore();
    const a = tags.loadTags();
    const b = tags.loadTags();
    expect(bridge.held('get_tags')).toHaveLength(1);
    bridge.take('get_tags').reject('db down');
    await expect(a).rejects.toBe('db down');
    await expect(b).rejects.toBe('db down');
    const c = tags.loadTags();
    bridge.take('get_tags').resolve([{ id: 1, name: 'kick', count: 2 }]);
    await c;
    expect(tags.tags).toEqual([{ id: 1, name: 'kick', count: 2 }]);
  });
});

describe('sortByFrequency and nameOf', () => {
  it('orders by count, then name, unknown ids last by id', async () => {
    const tags = useTagsStore();
    tags.tags = [
      { id: 1, name: 'snare', count: 2 },
      { id: 2, name: 'kick', count: 5 },
      { id: 3, name: 'bass', count: 2 },
    ];
    expect(tags.sortByFrequency([9, 1, 4, 3, 2])).toEqual([2, 3, 1, 4, 9]);
    expect(tags.nameOf(3)).toBe('bass');
    expect(tags.nameOf(42)).toBe('');
  });
});

describe('addTagsToFiles', () => {
  it('appends known tags at once and new ones after the answer, then merges the counts', async () => {
    const files = await listed([fileRow(1, { tags: [5] }), fileRow(2), fileRow(3)]);
    const tags = useTagsStore();
    tags.tags = [{ id: 5, name: 'kick', count: 1 }];
    const done = sync.addTagsToFiles([1, 2], ['KICK', ' dark ', 'bad name', 'dark']);
    const call = bridge.take('add_tags_to_files');
    expect(call.args).toEqual({ ids: [1, 2], names: ['kick', 'dark'] });
    expect(tagsOf(files)).toEqual([[5], [5], []]);
    call.resolve([
      { id: 5, name: 'kick', count: 2 },
      { id: 8, name: 'dark', count: 2 },
    ]);
    expect(await done).toHaveLength(2);
    expect(tagsOf(files)).toEqual([[5, 8], [5, 8], []]);
    expect(tags.tags).toEqual([
      { id: 5, name: 'kick', count: 2 },
      { id: 8, name: 'dark', count: 2 },
    ]);
    expect(useLibraryStampStore().version).toBe(1);
  });

  it('rolls the rows back and passes the error on when the core refuses', async () => {
    const files = await listed([fileRow(1, { tags: [2] })]);
    useSelectionStore().selectFile(0);
    const tags = useTagsStore();
    tags.tags = [{ id: 5, name: 'kick', count: 1 }];
    const done = sync.addTagsToFiles([1], ['kick']);
    expect(useSelectionStore().activeFile?.tags).toEqual([2, 5]);
    bridge.take('add_tags_to_files').reject('database is locked');
    await expect(done).rejects.toBe('database is locked');
    expect(tagsOf(files)).toEqual([[2]]);
    expect(useLibraryStampStore().version).toBe(0);
  });

  it('takes the tags back when the core saved nothing because no file was present', async () => {
    const files = await listed([fileRow(1)]);
    const tags = useTagsStore();
    tags.tags = [{ id: 5, name: 'kick', count: 1 }];
    const done = sync.addTagsToFiles([1], ['kick']);
    expect(tagsOf(files)).toEqual([[5]]);
    bridge.take('add_tags_to_files').resolve([]);
    await expect(done).rejects.toThrow(NOT_PRESENT);
    expect(tagsOf(files)).toEqual([[]]);
    expect(useLibraryStampStore().version).toBe(0);
  });

  it('sends nothing without files or without an acceptable name', async () => {
    useTagsStore();
    expect(await sync.addTagsToFiles([], ['kick'])).toEqual([]);
    expect(await sync.addTagsToFiles([1], ['two words', 'x'.repeat(33), ''])).toEqual([]);
    expect(bridge.log.filter((c) => c.cmd === 'add_tags_to_files')).toEqual([]);
  });

  it('patches the active file also when it is a record of its own', async () => {
    const files = await listed([fileRow(1)]);
    useSelectionStore().selectFile(0);
    // A reload gives the list a new record; the active file keeps its own.
    const reload = files.loadFiles();
    bridge.take('get_files').resolve([fileRow(1)]);
    await reload;
    expect(useSelectionStore().activeFile).not.toBe(files.files[0]);
    useTagsStore();
    const done = sync.addTagsToFiles([1], ['new']);
    bridge.take('add_tags_to_files').resolve([{ id: 3, name: 'new', count: 1 }]);
    await done;
    expect(files.files[0].tags).toEqual([3]);
    expect(useSelectionStore().activeFile?.tags).toEqual([3]);
  });

  it('leaves missing rows as they are', async () => {
    const files = await listed([fileRow(1), fileRow(2, { isMissing: true })]);
    useTagsStore();
    const done = sync.addTagsToFiles([1, 2], ['kick']);
    bridge.take('add_tags_to_files').resolve([{ id: 4, name: 'kick', count: 1 }]);
    await done;
    expect(tagsOf(files)).toEqual([[4], []]);
  });
});

describe('removeTagFromFiles', () => {
  it('removes at once, then reloads the tags', async () => {
    const files = await listed([fileRow(1, { tags: [5, 6] }), fileRow(2, { tags: [6] })]);
    const tags = useTagsStore();
    tags.tags = [
      { id: 5, name: 'kick', count: 1 },
      { id: 6, name: 'dark', count: 2 },
    ];
    const done = sync.removeTagFromFiles([1, 2], 6);
    expect(tagsOf(files)).toEqual([[5], []]);
    bridge.take('remove_tag_from_files').resolve(null);
    await flushPromises();
    expect(useLibraryStampStore().version).toBe(1);
    bridge.take('get_tags').resolve([{ id: 5, name: 'kick', count: 1 }]);
    await done;
    expect(tags.tags).toEqual([{ id: 5, name: 'kick', count: 1 }]);
    expect(bridge.log.filter((c) => c.cmd === 'get_files')).toHaveLength(1);
  });

  it('reloads the list when it is filtered by that tag', async () => {
    const files = await listed([fileRow(1, { tags: [6] })]);
    applyFilters({ tagIds: [6] });
    await Promise.resolve();
    bridge.take('get_files').resolve([fileRow(1, { tags: [6] })]);
    await flushPromises();
    useTagsStore();
    const done = sync.removeTagFromFiles([1], 6);
    bridge.take('remove_tag_from_files').resolve(null);
    await flushPromises();
    bridge.take('get_files').resolve([]);
    await flushPromises();
    bridge.take('get_tags').resolve([]);
    await done;
    expect(files.files).toEqual([]);
  });

  it('rolls back on failure, and a failed reload of the tags leaves the removal standing', async () => {
    const files = await listed([fileRow(1, { tags: [6] })]);
    useTagsStore();
    const failed = sync.removeTagFromFiles([1], 6);
    bridge.take('remove_tag_from_files').reject('nope');
    await expect(failed).rejects.toBe('nope');
    expect(tagsOf(files)).toEqual([[6]]);

    const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => {});
    const done = sync.removeTagFromFiles([1], 6);
    bridge.take('remove_tag_from_files').resolve(null);
    await flushPromises();
    bridge.take('get_tags').reject('gone');
    await done;
    expect(tagsOf(files)).toEqual([[]]);
    expect(console).toHaveBeenCalledWith('Не удалось обновить справочник тегов:', 'gone');
  });
});
