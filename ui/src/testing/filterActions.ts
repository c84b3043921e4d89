// Test code only: a change of the view's filters made through the files
// store's named actions, as the controls make it, for tests that set up a
// view by its filter record.
import type { FileFilters } from '../lib/fileFilters';
import { useFilesStore } from '../stores/files';
import { selectQuickFilter } from '../sync/library';

export function applyFilters(change: Partial<FileFilters>): Promise<void> {
  const files = useFilesStore();
  const f = { ...files.filters, ...change };
  const loads: Promise<void>[] = [];
  if ('sidebarFilter' in change) loads.push(selectQuickFilter(f.sidebarFilter));
  if ('subdirPath' in change) loads.push(files.selectFolder(f.subdirPath));
  if ('folderId' in change) loads.push(files.setSourceFolder(f.folderId));
  if ('category' in change) loads.push(files.setCategoryFilter(f.category));
  if ('bpmMin' in change || 'bpmMax' in change) loads.push(files.setBpmRange(f.bpmMin, f.bpmMax));
  if ('bpmIn' in change) loads.push(files.setBpmValues([...f.bpmIn]));
  if ('durationMin' in change || 'durationMax' in change) loads.push(files.setDurationRange(f.durationMin, f.durationMax));
  if ('sizeMin' in change || 'sizeMax' in change) loads.push(files.setSizeRange(f.sizeMin, f.sizeMax));
  for (const key of ['channels', 'bitDepth', 'sampleRate'] as const) {
    if (key in change) loads.push(files.setTechnicalFilter(key, f[key]));
  }
  if ('tagIds' in change) loads.push(files.setTagFilter([...f.tagIds]));
  if ('tagMode' in change) loads.push(files.setTagMode(f.tagMode));
  if ('search' in change) loads.push(files.setSearch(f.search));
  return Promise.all(loads).then(() => undefined);
}
