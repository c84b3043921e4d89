// Fresh stores on the fake bridge for the stores' and the core events' tests,
// with the answers every list load and folder reload ask for. Test code only.
import { createPinia, setActivePinia } from 'pinia';
import type { FileDto } from '../api/records';
import { useLibraryStampStore } from '../stores/libraryStamp';
import { listenToCore } from '../sync/coreEvents';
import { followListLoads } from '../sync/library';
import { installFakeBridge, type FakeBridge } from './fakeBridge';
import { answerListFollowUps, fileRow } from './fileRow';

/** Fresh stores and storage, their list followed as the page follows it; the bridge answers counts, totals, folder counts and subfolders at once. */
export function freshStores(): FakeBridge {
  localStorage.clear();
  setActivePinia(createPinia());
  const bridge = installFakeBridge();
  answerListFollowUps(bridge);
  followListLoads();
  bridge.answer('get_folder_file_counts', {});
  bridge.answer('get_subdirs', []);
  return bridge;
}

/** `freshStores` over a library of one folder, /lib, with the page listening to the core as it does from its start. */
export function listeningStores(): FakeBridge {
  const bridge = freshStores();
  bridge.answer('get_files', []);
  bridge.answer('get_folders', [{ id: 1, path: '/lib', added_at: 1 }]);
  bridge.answer('list_excluded_folders', []);
  bridge.answer('check_file_exists', true);
  void listenToCore();
  return bridge;
}

/** A one-byte mono file added at time `id`. */
export const tinyFile = (id: number): FileDto => fileRow(id, { fileSize: 1, channels: 1, dateAdded: id });

/** A scan summary with nothing to tell but what `over` sets. */
export const scanSummary = (over = {}) => ({
  markedMissing: 0, restored: 0, unreadableAreas: 0, failed: false, excludedFoldersSkipped: 0, ...over,
});

/** How many times the list's data has changed under it. */
export const dataVersion = () => useLibraryStampStore().version;
