import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { watch } from 'vue';
import type { FakeBridge } from '../testing/fakeBridge';
import { dataVersion, listeningStores, scanSummary as summary, tinyFile as file } from '../testing/storePage';
import { useFilesStore } from '../stores/files';
import { useFoldersStore } from '../stores/folders';
import { useToastStore } from '../stores/toast';
import { listenToCore } from './coreEvents';

let bridge: FakeBridge;

beforeEach(() => {
  bridge = listeningStores();
});

afterEach(() => bridge.remove());

async function until(condition: () => boolean) {
  for (let i = 0; i < 100 && !condition(); i++) await new Promise((r) => setTimeout(r, 20));
  expect(condition()).toBe(true);
}
const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
const calls = (cmd: string) => bridge.log.filter((c) => c.cmd === cmd).length;

describe('listeners', () => {
  it('listens to the nine events once, in order, before a job can start', async () => {
    void listenToCore();
    const folders = useFoldersStore();
    useFoldersStore();
    expect(bridge.listened).toEqual([
      'scan-progress', 'scan-done', 'scan-error', 'missing-changed', 'tempo-progress', 'tempo-done', 'tempo-error',
      'acid-backfill-progress', 'acid-backfill-done',
    ]);
    bridge.answer('rescan_all', null);
    await folders.rescanAll();
    const order = bridge.log.map((c) => c.cmd);
    expect(order.indexOf('rescan_all')).toBeGreaterThan(-1);
  });
});

describe('events', () => {
  it('scan-progress marks the job running, keeps the payload and appends its rows in the default view', async () => {
    const folders = useFoldersStore();
    const files = useFilesStore();
    bridge.emit('scan-progress', { scanned: 50, total: 300, files: [file(1), file(2)] });
    await nextFrame();
    expect(folders.scanning).toBe(true);
    expect(folders.scanProgress).toMatchObject({ scanned: 50, total: 300 });
    expect(files.files.map((f) => f.id)).toEqual([1, 2]);
  });

  it('a batch after a pause shows at once; those heard sooner add every row and show only the newest progress', async () => {
    const folders = useFoldersStore();
    const files = useFilesStore();
    const shown: number[] = [];
    const stop = watch(() => folders.scanProgress.scanned, (n) => shown.push(n), { flush: 'sync' });
    bridge.emit('scan-progress', { scanned: 50, total: 300, files: [file(1), file(2)] });
    expect(shown).toEqual([50]);
    bridge.emit('scan-progress', { scanned: 100, total: 300, files: [file(3)] });
    bridge.emit('scan-progress', { scanned: 150, total: 300, files: [file(2), file(4)] });
    expect(shown).toEqual([50]);
    expect(folders.scanning).toBe(true);
    await until(() => shown.length > 1);
    stop();
    expect(shown).toEqual([50, 150]);
    expect(files.files.map((f) => f.id)).toEqual([1, 2, 3, 4]);
  });

  it('an event after waiting batches comes after them, once their progress was drawn', async () => {
    const folders = useFoldersStore();
    const files = useFilesStore();
    bridge.emit('scan-progress', { scanned: 50, total: 100, files: [file(1)] });
    bridge.emit('scan-error', 'disk gone');
    expect(useToastStore().message).toBe('Scan failed: disk gone');
    bridge.emit('scan-progress', { scanned: 100, total: 100, files: [file(2)] });
    bridge.emit('scan-done', summary({}));
    // The waiting batch is applied at once and drawn before scan-done clears it.
    expect(files.files.map((f) => f.id)).toEqual([1, 2]);
    expect(folders.scanProgress).toMatchObject({ scanned: 100, total: 100 });
    expect(folders.scanning).toBe(true);
    bridge.emit('scan-error', 'after the end');
    expect(useToastStore().message).toBe('Scan failed: disk gone');
    await until(() => !folders.scanning);
    expect(folders.scanProgress).toEqual({ scanned: 0, total: 0, files: [] });
    expect(useToastStore().message).toBe('Scan failed: after the end');
  });

  it('scan-done clears the job, tells the summary and reloads tree, counts, list, excluded list and totals', async () => {
    const folders = useFoldersStore();
    await folders.loadFolders();
    bridge.emit('scan-progress', { scanned: 1, total: 2, files: [] });
    const before = { files: calls('get_files'), excluded: calls('list_excluded_folders'), stats: calls('get_stats') };
    bridge.emit('scan-done', summary({ markedMissing: 1, restored: 2 }));
    expect(folders.scanning).toBe(false);
    expect(folders.scanProgress).toEqual({ scanned: 0, total: 0, files: [] });
    expect(useToastStore().message).toBe(
      '1 file is no longer on disk — moved to Missing. 2 files are back on disk — returned to the list.',
    );
    expect(useToastStore().kind).toBe('error');
    await flushPromises();
    expect(calls('get_files')).toBe(before.files + 1);
    expect(calls('list_excluded_folders')).toBe(before.excluded + 1);
    expect(calls('get_stats')).toBeGreaterThan(before.stats);
    expect(dataVersion()).toBe(0);
  });

  it('a failed scan-done shows no summary and still reloads', async () => {
    useFoldersStore();
    bridge.emit('scan-done', summary({ failed: true, markedMissing: 3 }));
    await flushPromises();
    expect(useToastStore().message).toBeNull();
    expect(calls('get_files')).toBe(1);
  });

  it('scan-error and tempo-error tell the message and leave the job running', () => {
    const folders = useFoldersStore();
    bridge.emit('tempo-progress', { processed: 1, total: 9, updated: 0 });
    bridge.emit('scan-error', 'no such folder');
    expect(useToastStore().message).toBe('Scan failed: no such folder');
    bridge.emit('tempo-error', 'locked');
    expect(useToastStore().message).toBe('Tempo estimation failed: locked');
    expect(folders.scanning).toBe(true);
    expect(folders.scanProgress).toEqual({ scanned: 1, total: 9, files: [] });
  });

  it('missing-changed reloads the list and the tree once even when two arrive together', async () => {
    const folders = useFoldersStore();
    await folders.loadFolders();
    folders.toggleExpand('/lib');
    await flushPromises();
    const subdirs = calls('get_subdirs');
    bridge.emit('missing-changed', summary({ restored: 1 }));
    bridge.emit('missing-changed', summary({ restored: 1 }));
    expect(useToastStore().message).toBe('1 file is back on disk — returned to the list.');
    expect(useToastStore().kind).toBe('success');
    await flushPromises();
    expect(calls('get_subdirs') - subdirs).toBe(1);
    expect(dataVersion()).toBe(2);
  });

  it('tempo-done clears the job, tells the result and reloads', async () => {
    const folders = useFoldersStore();
    bridge.emit('tempo-progress', { processed: 1, total: 2, updated: 0 });
    bridge.emit('tempo-done', { processed: 2, total: 2, updated: 1, cancelled: false });
    expect(folders.scanning).toBe(false);
    expect(useToastStore().message).toBe('Estimated a tempo from the sound for 1 loop of 2 files checked.');
    await flushPromises();
    expect(calls('get_files')).toBe(1);
    expect(dataVersion()).toBe(1);
  });

  it.each([
    [{ processed: 0, total: 120, updated: 0 }, true],
    [{ processed: 119, total: 120, updated: 0 }, true],
    [{ processed: 120, total: 120, updated: 0 }, false],
    [{ processed: 0, total: 0, updated: 0 }, false],
  ])('acid-backfill-progress %j shows a running job: %s', (payload, running) => {
    const folders = useFoldersStore();
    bridge.emit('acid-backfill-progress', payload);
    expect(folders.scanning).toBe(running);
    expect(folders.scanProgress.total).toBe(running ? payload.total : 0);
  });

  it.each([
    [0, null, 0],
    [1, 'Tempo read from tags in 1 file', 1],
    [1234, `Tempo read from tags in ${(1234).toLocaleString()} files`, 1],
  ])('acid-backfill-done with %i updated', async (updated, text, reloads) => {
    const folders = useFoldersStore();
    bridge.emit('acid-backfill-progress', { processed: 0, total: 5, updated: 0 });
    bridge.emit('acid-backfill-done', { processed: 5, total: 5, updated, cancelled: false });
    expect(folders.scanning).toBe(false);
    expect(useToastStore().message).toBe(text);
    await flushPromises();
    expect(calls('get_files')).toBe(reloads);
    expect(dataVersion()).toBe(reloads);
  });
});
