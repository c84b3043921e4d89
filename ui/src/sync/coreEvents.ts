// The page's one subscriber to the core's events: the nine events of the
// background jobs (scan, tempo estimation, the start-up tempo-tag read) and
// what each of them sets off in the stores, in order. Components and stores
// never listen to the core themselves.
import { getActivePinia, type Pinia } from 'pinia';
import { isDesktopShell } from '../api/bridge';
import { coreEventNames, listenEvent, type EventMap } from '../api/events';
import type { ScanSummary } from '../api/records';
import { backfillToast, tempoSummaryToast } from '../lib/folderText';
import { useFilesStore } from '../stores/files';
import { useFoldersStore } from '../stores/folders';
import { useToastStore } from '../stores/toast';

type Reactions = { [E in (typeof coreEventNames)[number]]: (payload: EventMap[E]) => unknown };

function reactionsFor(pinia: Pinia): Reactions {
  const files = useFilesStore(pinia);
  const folders = useFoldersStore(pinia);
  const toast = useToastStore(pinia);
  let reloadingForMissing = false;

  async function onScanDone(summary: ScanSummary) {
    folders.clearProgress();
    folders.showScanSummary(summary);
    files.invalidateAudioLevels();
    const tree = folders.reloadExpandedTree();
    // The filter options follow what the scan found (the library version
    // does not move on a scan).
    void files.fetchFilterOptions();
    await tree;
    await folders.revealPendingFolder();
    await folders.refreshCountsForCurrentMode();
    await files.loadFiles();
    await files.syncActiveFileWithDisk();
    await folders.loadExcludedFolders();
    void files.loadSidebarCounts();
    void files.loadCollectionStats();
    files.invalidateCollectionDetailStats();
    const active = files.activeFile;
    if (active) await files.loadAudioLevels(active.id);
  }

  async function onMissingChanged(summary: ScanSummary) {
    folders.showScanSummary(summary);
    await files.loadFiles();
    await files.syncActiveFileWithDisk();
    // Two reports arriving together reload the tree once.
    if (!reloadingForMissing) {
      reloadingForMissing = true;
      try {
        await folders.reloadExpandedTree();
      } finally {
        reloadingForMissing = false;
      }
    }
    folders.clearCountCache();
    await folders.refreshCountsForCurrentMode();
    void files.loadSidebarCounts();
    files.noteLibraryChanged();
  }

  return {
    'scan-progress': (p) => {
      folders.showProgress(p);
      files.appendBatch(p.files);
    },
    'scan-done': onScanDone,
    'scan-error': (message) => toast.show(`Scan failed: ${message}`, 'error'),
    'missing-changed': onMissingChanged,
    'tempo-progress': (p) => folders.showProgress({ scanned: p.processed, total: p.total, files: [] }),
    'tempo-done': async (s) => {
      folders.clearProgress();
      toast.show(tempoSummaryToast(s), 'success');
      await files.loadFiles();
      files.noteLibraryChanged();
    },
    'tempo-error': (message) => toast.show(`Tempo estimation failed: ${message}`, 'error'),
    'acid-backfill-progress': (p) => {
      if (p.total > 0 && p.processed < p.total) folders.showProgress({ scanned: p.processed, total: p.total, files: [] });
      else folders.clearProgress();
    },
    'acid-backfill-done': async (s) => {
      folders.clearProgress();
      const message = backfillToast(s.updated);
      if (!message) return;
      toast.show(message, 'success');
      await files.loadFiles();
      files.noteLibraryChanged();
    },
  };
}

const listening = new WeakMap<Pinia, Promise<void>>();

/**
 * Subscribes to the nine events, all asked for in one go in this order,
 * once per page (a second call gives the first call's promise). Inside the
 * desktop shell only. Job starts wait for the promise, so events held for
 * the page reach the stores before anything else starts a job.
 */
export function listenToCore(pinia: Pinia = getActivePinia()!): Promise<void> {
  const known = listening.get(pinia);
  if (known) return known;
  const folders = useFoldersStore(pinia);
  let ready: Promise<void>;
  if (!isDesktopShell()) {
    ready = Promise.resolve();
  } else {
    const reactions = reactionsFor(pinia);
    const pending = coreEventNames.map((name) =>
      listenEvent(name, (payload) => {
        const run = reactions[name] as (p: unknown) => unknown;
        Promise.resolve(run(payload)).catch((e) => console.error(`tolvy: the ${name} reaction failed`, e));
      }),
    );
    ready = Promise.all(pending).then(
      () => undefined,
      (e) => console.error('tolvy: could not listen to the core', e),
    );
  }
  listening.set(pinia, ready);
  folders.waitForListeners(ready);
  return ready;
}
