// The record of what the library view lists (the sidebar's view, the folder,
// the search and the filter bar's values), its start, the request it makes
// with the sort, and the test for the unfiltered default view. Pure.
import type { FiltersDto } from '../api/records';

export type SidebarFilter = 'all' | 'favorites' | 'withComments' | 'missing' | 'duplicates';
export type SortDir = 'asc' | 'desc';
export type TagMode = 'any' | 'all';

export interface FileFilters {
  sidebarFilter: SidebarFilter;
  folderId: number | null;
  subdirPath: string | null;
  search: string;
  durationMin: number | null;
  durationMax: number | null;
  bpmMin: number | null;
  bpmMax: number | null;
  bpmIn: number[];
  sizeMin: number | null;
  sizeMax: number | null;
  sampleRate: number | null;
  bitDepth: number | null;
  channels: number | null;
  category: string | null;
  tagIds: number[];
  tagMode: TagMode;
}

/** The record as everything outside its owner sees it: nothing in it can be written. */
export type FilterView = {
  readonly [K in keyof FileFilters]: FileFilters[K] extends (infer T)[] ? readonly T[] : FileFilters[K];
};

/** The values the filter bar sets: all of the record but the view, folder, search and tag mode. */
export type FilterBarValues = Omit<FileFilters, 'sidebarFilter' | 'folderId' | 'subdirPath' | 'search' | 'tagMode'>;

/** Every filter bar value lifted. */
export function clearedFilterBar(): FilterBarValues {
  return {
    durationMin: null,
    durationMax: null,
    bpmMin: null,
    bpmMax: null,
    bpmIn: [],
    sizeMin: null,
    sizeMax: null,
    sampleRate: null,
    bitDepth: null,
    channels: null,
    category: null,
    tagIds: [],
  };
}

export function initialFilters(tagMode: TagMode): FileFilters {
  return {
    sidebarFilter: 'all',
    folderId: null,
    subdirPath: null,
    search: '',
    ...clearedFilterBar(),
    tagMode,
  };
}

/** The stored sort; text that is absent or not JSON gives newest first. Values are not checked. */
export function readStoredSort(text: string | null): { sortBy: string; sortDir: string } {
  const fallback = { sortBy: 'dateAdded', sortDir: 'desc' };
  if (text === null) return fallback;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return fallback;
  }
  const record = parsed !== null && typeof parsed === 'object' ? (parsed as Record<string, unknown>) : {};
  return {
    sortBy: record.sortBy == null ? fallback.sortBy : (record.sortBy as string),
    sortDir: record.sortDir == null ? fallback.sortDir : (record.sortDir as string),
  };
}

/** The whole list request: every filter key unchanged, an empty search as null, and the sort. */
export function buildFiltersDto(filters: Readonly<FileFilters> | FilterView, sortBy: string, sortDir: string): FiltersDto {
  return {
    sidebarFilter: filters.sidebarFilter,
    folderId: filters.folderId,
    subdirPath: filters.subdirPath,
    search: filters.search === '' ? null : filters.search,
    durationMin: filters.durationMin,
    durationMax: filters.durationMax,
    bpmMin: filters.bpmMin,
    bpmMax: filters.bpmMax,
    bpmIn: [...filters.bpmIn],
    sizeMin: filters.sizeMin,
    sizeMax: filters.sizeMax,
    sampleRate: filters.sampleRate,
    bitDepth: filters.bitDepth,
    channels: filters.channels,
    category: filters.category,
    tagIds: [...filters.tagIds],
    tagMode: filters.tagMode,
    sortBy,
    sortDir,
  };
}

/** True only in the unfiltered default view, newest first (the tag mode does not matter). */
export function isDefaultView(filters: Readonly<FileFilters> | FilterView, sortBy: string, sortDir: string): boolean {
  const nulls: (keyof FileFilters)[] = [
    'folderId', 'subdirPath', 'category', 'durationMin', 'durationMax', 'bpmMin', 'bpmMax', 'sizeMin',
    'sizeMax', 'sampleRate', 'bitDepth', 'channels',
  ];
  return (
    filters.sidebarFilter === 'all' &&
    nulls.every((k) => filters[k] === null) &&
    filters.search === '' &&
    filters.tagIds.length === 0 &&
    filters.bpmIn.length === 0 &&
    sortBy === 'dateAdded' &&
    sortDir === 'desc'
  );
}

