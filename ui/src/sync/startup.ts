// The page's start-up loads, the one place they run, in this order:
// - before anything is sent, the core's events are listened to (events the
//   host kept for this page, a job that started with the core, reach the
//   stores instead of passing by);
// - the interface scale is applied: its few window calls are quick, and
//   behind the list on the host's one command thread they would hold the
//   frame back until the whole list had arrived and been read;
// - the first list is asked for next, before any of the frame's start-up
//   calls (none is needed for the first rows), so the frame mounts and its
//   calls are answered while the list is still on its way. Its rows are
//   still applied where the list's first load puts them, after the folders
//   and tags;
// - the frame mounts (startFrame); from then on every list load is followed
//   by the counts and totals.
import { getActivePinia } from 'pinia';
import { useFilesStore } from '../stores/files';
import { useFoldersStore } from '../stores/folders';
import { useLayoutStore } from '../stores/layout';
import { useSettingsStore } from '../stores/settings';
import { useTagsStore } from '../stores/tags';
import { listenToCore } from './coreEvents';
import { followListLoads } from './library';
import { useStatsStore } from '../stores/stats';

/**
 * What the frame loads as it comes up: the settings before the regions
 * mount; once they are mounted, the filter bar's options, the folders (and
 * with the categories in the sidebar, their counts), the tags, and when
 * the folders and tags are in, the first list.
 */
export function startFrame(mount: () => void): void {
  const settings = useSettingsStore();
  const files = useFilesStore();
  const stats = useStatsStore();
  const folders = useFoldersStore();
  const tags = useTagsStore();
  followListLoads();
  void settings.loadSettings();
  mount();
  void files.fetchFilterOptions();
  const foldersLoaded = folders.loadFolders();
  void (async () => {
    await foldersLoaded;
    if (folders.sidebarGrouping === 'categories') await stats.loadCategoryCounts();
  })();
  void (async () => {
    await Promise.all([foldersLoaded, tags.loadTags().catch((e) => console.error('Could not load the tags:', e))]);
    void files.loadFiles();
  })();
}

/** The whole start-up of the page; `mount` puts the frame on screen. */
export function startPage(mount: () => void): void {
  const pinia = getActivePinia()!;
  void listenToCore(pinia);
  // applyUiScale never rejects; mount whatever it did.
  void useLayoutStore(pinia)
    .applyUiScale()
    .finally(() => {
      useFilesStore(pinia).prefetchFiles();
      startFrame(mount);
    });
}
