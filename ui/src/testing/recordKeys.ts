// The keys of each record the core sends and receives, in the core's writer
// order: a missing or foreign key fails to compile, and a test checks each
// list against the core's writers. Test code only.
import type { AudioLevels, AudioMeta, CollectionStats, DeleteSummary, DuplicateList, DuplicateRow, ExcludedFolderDto, FileDto, FilterOptions, FiltersDto, FolderDto, LibraryStats, ScanProgress, ScanSummary, SidebarCounts, StatItem, TagCount, TempoJobProgress, TempoJobSummary } from '../api/records';

/** Exactly the keys of T, each once; a missing or foreign key fails to compile. */
type KeyList<T> = readonly (keyof T)[];
type Covers<T, L extends KeyList<T>> = Exclude<keyof T, L[number]> extends never ? L : never;
function keysOf<T>() {
  return <const L extends KeyList<T>>(list: Covers<T, L>): L => list;
}

export const fileDtoKeys = keysOf<FileDto>()([
  'id', 'folderId', 'path', 'name', 'duration', 'bpm', 'bpmSource', 'fileSize', 'channels', 'bitDepth',
  'sampleRate', 'peakAbs', 'rmsTotal', 'category', 'isFavorite', 'comment', 'isMissing', 'dateAdded',
  'fileCreatedAt', 'tags',
]);

export const filtersDtoKeys = keysOf<Required<FiltersDto>>()([
  'sidebarFilter', 'folderId', 'subdirPath', 'search', 'durationMin', 'durationMax', 'bpmMin', 'bpmMax',
  'bpmIn', 'sizeMin', 'sizeMax', 'sampleRate', 'bitDepth', 'channels', 'category', 'tagIds', 'tagMode',
  'sortBy', 'sortDir',
]);

export const deleteSummaryKeys = keysOf<DeleteSummary>()(['deleted', 'missing', 'failed', 'error']);

export const audioLevelsKeys = keysOf<AudioLevels>()(['peakAbs', 'rmsTotal']);

export const audioMetaKeys = keysOf<AudioMeta>()(['channels', 'duration']);

export const tagCountKeys = keysOf<TagCount>()(['id', 'name', 'count']);

export const filterOptionsKeys = keysOf<FilterOptions>()([
  'categories', 'sampleRates', 'bitDepths', 'channels', 'durationCounts', 'sizeCounts', 'bpmValues', 'tags',
]);

export const sidebarCountsKeys = keysOf<SidebarCounts>()(['all', 'favorites', 'withComments', 'missing']);

export const libraryStatsKeys = keysOf<LibraryStats>()(['totalFiles', 'totalSize', 'totalDuration']);

export const statItemKeys = keysOf<StatItem>()(['label', 'count']);

export const collectionStatsKeys = keysOf<CollectionStats>()([
  'duration', 'bitDepth', 'channels', 'sampleRate', 'size', 'categories',
]);

export const duplicateRowKeys = keysOf<DuplicateRow>()([...fileDtoKeys, 'groupIndex', 'level']);

export const duplicateListKeys = keysOf<DuplicateList>()(['rows', 'skippedNull', 'groups']);

export const folderDtoKeys = keysOf<FolderDto>()(['id', 'path', 'added_at']);

export const excludedFolderDtoKeys = keysOf<ExcludedFolderDto>()(['path', 'excludedAt', 'existsOnDisk']);

export const scanSummaryKeys = keysOf<ScanSummary>()([
  'markedMissing', 'restored', 'unreadableAreas', 'failed', 'excludedFoldersSkipped',
]);

export const scanProgressKeys = keysOf<ScanProgress>()(['scanned', 'total', 'files']);

export const tempoJobProgressKeys = keysOf<TempoJobProgress>()(['processed', 'total', 'updated']);

export const tempoJobSummaryKeys = keysOf<TempoJobSummary>()(['processed', 'total', 'updated', 'cancelled']);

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
