import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { flushPromises } from '@vue/test-utils';
import type { FakeBridge } from '../testing/fakeBridge';
import { dataVersion, listeningStores, scanSummary as summary, tinyFile as file } from '../testing/storePage';
import { scanSummaryToast, tempoSummaryToast } from '../lib/folderText';
import { useFilesStore } from './files';
import { useFoldersStore } from './folders';
import { useToastStore } from './toast';
import { useSelectionStore } from '../stores/selection';
import * as sync from '../sync/library';
import { applyFilters } from '../testing/filterActions';

let bridge: FakeBridge;

beforeEach(() => {
  bridge = listeningStores();
});

afterEach(() => bridge.remove());

const calls = (cmd: string) => bridge.log.filter((c) => c.cmd === cmd).length;

describe('summary texts', () => {
  it.each([
    [summary(), null],
    [summary({ failed: true, markedMissing: 1 }), null],
    [summary({ restored: 2 }), { text: '2 files are back on disk — returned to the list.', kind: 'success' }],
    [summary({ unreadableAreas: 1 }), { text: 'Some folders could not be read, so missing files were not updated.', kind: 'error' }],
    [summary({ excludedFoldersSkipped: 1 }), { text: '1 excluded folder was skipped.', kind: 'success' }],
    [summary({ excludedFoldersSkipped: 3, markedMissing: 2 }), { text: '2 files are no longer on disk — moved to Missing. 3 excluded folders were skipped.', kind: 'error' }],
    [{ restored: 1 }, { text: '1 file is back on disk — returned to the list.', kind: 'success' }],
  ])('%j', (s, expected) => {
    expect(scanSummaryToast(s)).toEqual(expected);
  });

  it.each([
    [{ processed: 5, total: 9, updated: 1, cancelled: true }, 'Tempo estimation stopped — 1 loop got a tempo so far.'],
    [{ processed: 5, total: 0, updated: 3, cancelled: false }, 'No loops without a tempo in this folder.'],
    [{ processed: 1, total: 4, updated: 0, cancelled: false }, 'Checked 1 file, none got a clear tempo from the sound.'],
    [{ processed: 4, total: 4, updated: 2, cancelled: false }, 'Estimated a tempo from the sound for 2 loops of 4 files checked.'],
  ])('%j', (s, text) => {
    expect(tempoSummaryToast(s)).toBe(text);
  });
});

describe('starting jobs', () => {
  it('a refused second start keeps the running job and its progress', async () => {
    const folders = useFoldersStore();
    bridge.answer('rescan_all', () => Promise.reject('A scan is already running'));
    // The core runs a job the page has not heard of yet.
    await folders.rescanAll();
    expect(useToastStore().message).toBe('Could not start the scan: A scan is already running');
    expect(folders.scanning).toBe(true);
    bridge.emit('scan-progress', { scanned: 100, total: 300, files: [] });
    await new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
    bridge.answer('estimate_tempo_area', () => Promise.reject('A scan is already running'));
    folders.scanning = false; // as if a start slipped through between events
    await folders.estimateTempoFolder('/lib');
    expect(useToastStore().message).toBe('Could not start tempo estimation: A scan is already running');
    expect(folders.scanning).toBe(true);
    expect(folders.scanProgress).toMatchObject({ scanned: 100, total: 300 });
    bridge.emit('scan-done', summary());
    expect(folders.scanning).toBe(false);
  });

  it('a start that fails for another reason ends the job it began', async () => {
    const folders = useFoldersStore();
    bridge.answer('rescan_folder', () => Promise.reject('Source folder with id 9 was not found'));
    await folders.rescanFolder(9, '/x');
    expect(folders.scanning).toBe(false);
    expect(useToastStore().message).toBe('Could not start the scan: Source folder with id 9 was not found');
  });

  it('a start that answers leaves the job running until its done event', async () => {
    const folders = useFoldersStore();
    bridge.answer('rescan_all', null);
    await folders.rescanAll();
    expect(folders.scanning).toBe(true);
    bridge.emit('scan-done', summary());
    expect(folders.scanning).toBe(false);
  });

  it('starting any job while one runs sends nothing', async () => {
    const folders = useFoldersStore();
    bridge.emit('scan-progress', { scanned: 1, total: 2, files: [] });
    await folders.rescanAll();
    await folders.rescanFolder(1, '/lib');
    await folders.estimateTempoFolder('/lib');
    await sync.addFolder();
    expect(bridge.log.map((c) => c.cmd).filter((c) => /scan|tempo|add_folder/.test(c))).toEqual([]);
  });

  it('adding a folder loads the folders and starts its scan; a cancelled picker does nothing', async () => {
    const folders = useFoldersStore();
    bridge.answer('add_folder', null);
    await sync.addFolder();
    expect(folders.scanning).toBe(false);
    bridge.answer('add_folder', { kind: 'added', folderId: 1, absorbed: [] });
    bridge.answer('scan_folder', null);
    await sync.addFolder();
    expect(folders.folders.map((f) => f.path)).toEqual(['/lib']);
    expect(bridge.log.find((c) => c.cmd === 'scan_folder')?.args).toEqual({ folderId: 1 });
    expect(folders.scanning).toBe(true);
  });

  it('adding a parent of two sources announces the merge and moves the folder filter', async () => {
    const folders = useFoldersStore();
    const files = useFilesStore();
    bridge.answer('get_folders', [{ id: 2, path: '/a/x', added_at: 1 }, { id: 3, path: '/a/y', added_at: 1 }]);
    await folders.loadFolders();
    applyFilters({ folderId: 2 });
    bridge.answer('get_folders', [{ id: 4, path: '/a', added_at: 2 }]);
    bridge.answer('add_folder', { kind: 'added', folderId: 4, absorbed: ['/a/x', '/a/y'] });
    bridge.answer('scan_folder', null);
    await sync.addFolder();
    expect(useToastStore().message).toBe('2 folders are now shown inside a');
    expect(files.filters).toMatchObject({ folderId: 4, subdirPath: '/a/x' });
  });

  it('a failing add shows its own text', async () => {
    const folders = useFoldersStore();
    bridge.answer('add_folder', () => Promise.reject('This folder is already added'));
    await sync.addFolder();
    expect(useToastStore().message).toBe('This folder is already added');
    expect(folders.scanning).toBe(false);
  });
});

describe('folder lists and the tree', () => {
  it('joins concurrent folder loads into one request', async () => {
    const folders = useFoldersStore();
    await Promise.all([folders.loadFolders(), folders.loadFolders()]);
    expect(calls('get_folders')).toBe(1);
    expect(folders.foldersLoaded).toBe(true);
  });

  it('hides sources inside an excluded folder', async () => {
    const folders = useFoldersStore();
    bridge.answer('get_folders', [{ id: 1, path: '/lib', added_at: 1 }, { id: 2, path: '/lib2', added_at: 1 }]);
    bridge.answer('list_excluded_folders', [{ path: '/lib', excludedAt: 1, existsOnDisk: true }]);
    await folders.loadFolders();
    expect(folders.activeFolders.map((f) => f.path)).toEqual(['/lib2']);
  });

  it('ignores a children answer that arrives after the tree was cleared', async () => {
    const folders = useFoldersStore();
    const gate: ((v: unknown) => void)[] = [];
    bridge.answer('get_subdirs', () => new Promise((_r, reject) => gate.push(reject)));
    const load = folders.loadChildren('/lib');
    void folders.loadChildren('/lib', true);
    expect(calls('get_subdirs')).toBe(1);
    folders.clearTreeCache();
    gate[0]('gone');
    await load;
    expect(folders.childrenCache.has('/lib')).toBe(false);
    expect(useToastStore().message).toBeNull();
  });

  it('a failing forced reload keeps the old children; a failing first listing leaves none', async () => {
    const folders = useFoldersStore();
    bridge.answer('get_subdirs', ['/lib/a']);
    await folders.loadChildren('/lib');
    bridge.answer('get_subdirs', () => Promise.reject('unreadable'));
    await folders.loadChildren('/lib', true);
    await folders.loadChildren('/other');
    expect(folders.childrenCache.get('/lib')).toEqual(['/lib/a']);
    expect(folders.childrenCache.get('/other')).toEqual([]);
    expect(useToastStore().message).toBe('Could not load subfolders: unreadable');
  });

  it('deleting the folder of the active file leaves no active file', async () => {
    const folders = useFoldersStore();
    const files = useFilesStore();
    await folders.loadFolders();
    bridge.answer('get_files', [file(1)]);
    await files.loadFiles();
    useSelectionStore().selectFile(0);
    bridge.answer('delete_folder_files', { deleted: 1, missing: 0, failed: 0, error: null });
    expect(await sync.deleteFolder('/lib', 'library_only')).toBe(true);
    expect(useSelectionStore().activeFile).toBeNull();
    expect(dataVersion()).toBe(1);
  });

  it.each([
    ['files deleted', () => sync.deleteFiles([1], 'library_only')],
    ['a missing file back on disk', () => sync.recheckMissing(1)],
  ])('%s: the folder counts are asked for again', async (_name, change) => {
    const folders = useFoldersStore();
    const files = useFilesStore();
    await folders.loadFolders();
    bridge.answer('get_files', [{ ...file(1), isMissing: true }]);
    await files.loadFiles();
    bridge.answer('delete_files', { deleted: 1, missing: 0, failed: 0, error: null });
    const before = calls('get_folder_file_counts');
    await change();
    await flushPromises();
    expect(calls('get_folder_file_counts')).toBe(before + 1);
  });

  it('keeps the tree mode and grouping in local storage', () => {
    const folders = useFoldersStore();
    folders.setTreeMode('flat');
    folders.setSidebarGrouping('categories');
    setActivePinia(createPinia());
    const again = useFoldersStore();
    expect([again.treeMode, again.sidebarGrouping]).toEqual(['flat', 'categories']);
  });
});
