// The records the core sends and receives, key for key and in the core's key
// case (camelCase, except `added_at` of a folder). 64-bit integers arrive as
// plain numbers. Each answer record has a runtime list of its keys in
// ../testing/recordKeys, checked against the core's writers by a test, so a
// key renamed on one side is caught on both.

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

export interface DeleteSummary {
  deleted: number;
  missing: number;
  failed: number;
  error: string | null;
}

export interface AudioLevels {
  peakAbs: number | null;
  rmsTotal: number | null;
}

export interface AudioMeta {
  channels: number;
  duration: number;
}

export interface TagCount {
  id: number;
  name: string;
  count: number;
}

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

export interface SidebarCounts {
  all: number;
  favorites: number;
  withComments: number;
  missing: number;
}

export interface LibraryStats {
  totalFiles: number;
  totalSize: number;
  totalDuration: number;
}

export interface StatItem {
  label: string;
  count: number;
}

export interface CollectionStats {
  duration: StatItem[];
  bitDepth: StatItem[];
  channels: StatItem[];
  sampleRate: StatItem[];
  size: StatItem[];
  categories: StatItem[];
}

/** Each asked-for folder path to its number of present files. */
export type FolderFileCounts = Record<string, number>;
/** Each file id (as a key text) that has a row to its 200 waveform points. */
export type MiniPeaks = Record<string, number[]>;

export interface DuplicateRow extends FileDto {
  groupIndex: number;
  level: DuplicateLevel;
}

export interface DuplicateList {
  rows: DuplicateRow[];
  skippedNull: number;
  groups: number;
}

export interface DuplicateDeleteGroup {
  deleteIds: number[];
  survivorIds: number[];
}

export interface FolderDto {
  id: number;
  path: string;
  added_at: number;
}

export type AddFolderResult =
  | { kind: 'added'; folderId: number; absorbed: string[] }
  | { kind: 'inside' | 'insideRestored'; folderId: number; rootPath: string; path: string };

export interface ExcludedFolderDto {
  path: string;
  excludedAt: number;
  existsOnDisk: boolean;
}

export interface ScanSummary {
  markedMissing: number;
  restored: number;
  unreadableAreas: number;
  failed: boolean;
  excludedFoldersSkipped: number;
}

export interface ScanProgress {
  scanned: number;
  total: number;
  files: FileDto[];
}

export interface TempoJobProgress {
  processed: number;
  total: number;
  updated: number;
}

export interface TempoJobSummary extends TempoJobProgress {
  cancelled: boolean;
}

/** The core's writer name of each record above, for the drift test. */
