// The records the core sends and receives, key for key and in the core's key
// case (camelCase, except `added_at` of a folder). 64-bit integers arrive as
// plain numbers. Each answer record also has a runtime list of its keys,
// checked against the core's writers by a test, so a key renamed on one side
// is caught on both.

/** Exactly the keys of T, each once; a missing or foreign key fails to compile. */
type KeyList<T> = readonly (keyof T)[];
type Covers<T, L extends KeyList<T>> = Exclude<keyof T, L[number]> extends never ? L : never;
function keysOf<T>() {
  return <const L extends KeyList<T>>(list: Covers<T, L>): L => list;
}

export type DeleteMode = 'library_only' | 'trash' | 'permanent';
export type BpmSource = 'path' | 'acid' | 'audio' | 'manual';
export type DuplicateLevel = 'green' | 'yellow';

/** One file of the library, as the list, the scan's progress and the duplicates carry it. */
export interface FileDto {
  id: number;
  folderId: number;
  path: string;
  name: string;
  duration: number | null;
  bpm: number | null;
  bpmSource: BpmSource | null;
  fileSize: number | null;
  channels: number | null;
  bitDepth: number | null;
  sampleRate: number | null;
  peakAbs: number | null;
  rmsTotal: number | null;
  category: string;
  isFavorite: boolean;
  comment: string;
  isMissing: boolean;
  dateAdded: number;
  fileCreatedAt: number | null;
  tags: number[];
}
export const fileDtoKeys = keysOf<FileDto>()([
  'id', 'folderId', 'path', 'name', 'duration', 'bpm', 'bpmSource', 'fileSize', 'channels', 'bitDepth',
  'sampleRate', 'peakAbs', 'rmsTotal', 'category', 'isFavorite', 'comment', 'isMissing', 'dateAdded',
  'fileCreatedAt', 'tags',
]);

/** The filter and sort of `get_files`; every key may be absent or null. */
export interface FiltersDto {
  sidebarFilter?: string | null;
  folderId?: number | null;
  subdirPath?: string | null;
  search?: string | null;
  durationMin?: number | null;
  durationMax?: number | null;
  bpmMin?: number | null;
  bpmMax?: number | null;
  bpmIn?: number[] | null;
  sizeMin?: number | null;
  sizeMax?: number | null;
  sampleRate?: number | null;
  bitDepth?: number | null;
  channels?: number | null;
  category?: string | null;
  tagIds?: number[] | null;
  tagMode?: string | null;
  sortBy?: string | null;
  sortDir?: string | null;
}
export const filtersDtoKeys = keysOf<Required<FiltersDto>>()([
  'sidebarFilter', 'folderId', 'subdirPath', 'search', 'durationMin', 'durationMax', 'bpmMin', 'bpmMax',
  'bpmIn', 'sizeMin', 'sizeMax', 'sampleRate', 'bitDepth', 'channels', 'category', 'tagIds', 'tagMode',
  'sortBy', 'sortDir',
]);

export interface DeleteSummary {
  deleted: number;
  missing: number;
  failed: number;
  error: string | null;
}
export const deleteSummaryKeys = keysOf<DeleteSummary>()(['deleted', 'missing', 'failed', 'error']);

export interface AudioLevels {
  peakAbs: number | null;
  rmsTotal: number | null;
}
export const audioLevelsKeys = keysOf<AudioLevels>()(['peakAbs', 'rmsTotal']);

export interface AudioMeta {
  channels: number;
  duration: number;
}
export const audioMetaKeys = keysOf<AudioMeta>()(['channels', 'duration']);

export interface TagCount {
  id: number;
  name: string;
  count: number;
}
export const tagCountKeys = keysOf<TagCount>()(['id', 'name', 'count']);

export interface FilterOptions {
  categories: string[];
  sampleRates: number[];
  bitDepths: number[];
  channels: number[];
  durationCounts: [number, number, number, number, number];
  sizeCounts: [number, number, number, number];
  bpmValues: number[];
  tags: TagCount[];
}
export const filterOptionsKeys = keysOf<FilterOptions>()([
  'categories', 'sampleRates', 'bitDepths', 'channels', 'durationCounts', 'sizeCounts', 'bpmValues', 'tags',
]);

export interface SidebarCounts {
  all: number;
  favorites: number;
  withComments: number;
  missing: number;
}
export const sidebarCountsKeys = keysOf<SidebarCounts>()(['all', 'favorites', 'withComments', 'missing']);

export interface LibraryStats {
  totalFiles: number;
  totalSize: number;
  totalDuration: number;
}
export const libraryStatsKeys = keysOf<LibraryStats>()(['totalFiles', 'totalSize', 'totalDuration']);

export interface StatItem {
  label: string;
  count: number;
}
export const statItemKeys = keysOf<StatItem>()(['label', 'count']);

export interface CollectionStats {
  duration: StatItem[];
  bitDepth: StatItem[];
  channels: StatItem[];
  sampleRate: StatItem[];
  size: StatItem[];
  categories: StatItem[];
}
export const collectionStatsKeys = keysOf<CollectionStats>()([
  'duration', 'bitDepth', 'channels', 'sampleRate', 'size', 'categories',
]);

/** Each asked-for folder path to its number of present files. */
export type FolderFileCounts = Record<string, number>;
/** Each file id (as a key text) that has a row to its 200 waveform points. */
export type MiniPeaks = Record<string, number[]>;

export interface DuplicateRow extends FileDto {
  groupIndex: number;
  level: DuplicateLevel;
}
export const duplicateRowKeys = keysOf<DuplicateRow>()([...fileDtoKeys, 'groupIndex', 'level']);

export interface DuplicateList {
  rows: DuplicateRow[];
  skippedNull: number;
  groups: number;
}
export const duplicateListKeys = keysOf<DuplicateList>()(['rows', 'skippedNull', 'groups']);

export interface DuplicateDeleteGroup {
  deleteIds: number[];
  survivorIds: number[];
}

export interface FolderDto {
  id: number;
  path: string;
  added_at: number;
}
export const folderDtoKeys = keysOf<FolderDto>()(['id', 'path', 'added_at']);

export type AddFolderResult =
  | { kind: 'added'; folderId: number; absorbed: string[] }
  | { kind: 'inside' | 'insideRestored'; folderId: number; rootPath: string; path: string };

export interface ExcludedFolderDto {
  path: string;
  excludedAt: number;
  existsOnDisk: boolean;
}
export const excludedFolderDtoKeys = keysOf<ExcludedFolderDto>()(['path', 'excludedAt', 'existsOnDisk']);

export interface ScanSummary {
  markedMissing: number;
  restored: number;
  unreadableAreas: number;
  failed: boolean;
  excludedFoldersSkipped: number;
}
export const scanSummaryKeys = keysOf<ScanSummary>()([
  'markedMissing', 'restored', 'unreadableAreas', 'failed', 'excludedFoldersSkipped',
]);

export interface ScanProgress {
  scanned: number;
  total: number;
  files: FileDto[];
}
export const scanProgressKeys = keysOf<ScanProgress>()(['scanned', 'total', 'files']);

export interface TempoJobProgress {
  processed: number;
  total: number;
  updated: number;
}
export const tempoJobProgressKeys = keysOf<TempoJobProgress>()(['processed', 'total', 'updated']);

export interface TempoJobSummary extends TempoJobProgress {
  cancelled: boolean;
}
export const tempoJobSummaryKeys = keysOf<TempoJobSummary>()(['processed', 'total', 'updated', 'cancelled']);

/** The core's writer name of each record above, for the drift test. */
export const recordKeyLists = {
  FileDto: fileDtoKeys,
  DeleteSummary: deleteSummaryKeys,
  AudioLevels: audioLevelsKeys,
  AudioMeta: audioMetaKeys,
  TagCount: tagCountKeys,
  FilterOptions: filterOptionsKeys,
  SidebarCounts: sidebarCountsKeys,
  LibraryStats: libraryStatsKeys,
  StatItem: statItemKeys,
  CollectionStats: collectionStatsKeys,
  DuplicateList: duplicateListKeys,
  FolderDto: folderDtoKeys,
  ExcludedFolderDto: excludedFolderDtoKeys,
  ScanSummary: scanSummaryKeys,
  ScanProgress: scanProgressKeys,
  TempoJobProgress: tempoJobProgressKeys,
  TempoJobSummary: tempoJobSummaryKeys,
} as const;
