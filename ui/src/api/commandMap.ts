// The typed map of every command of the core: its arguments (camelCase keys,
// as the dispatcher reads them) and its answer, and the list of its names.
// Types and the name list only, so that the canned answers and the test
// bridge can be typed against it without importing the caller.
import type {
  AddFolderResult,
  AudioLevels,
  AudioMeta,
  CollectionStats,
  DeleteMode,
  DeleteSummary,
  DuplicateDeleteGroup,
  DuplicateList,
  ExcludedFolderDto,
  FileDto,
  FilterOptions,
  FiltersDto,
  FolderDto,
  FolderFileCounts,
  LibraryStats,
  MiniPeaks,
  SidebarCounts,
  TagCount,
} from './records';

type NoArgs = Record<never, never>;

/**
 * Answers that an ordinary browser's canned table gives in a shorter form
 * (the keys the page may not rely on outside the shell are optional).
 */
export type SidebarCountsAnswer = Pick<SidebarCounts, 'all' | 'favorites'> & Partial<SidebarCounts>;
export type FilterOptionsAnswer = Omit<FilterOptions, 'bpmValues' | 'tags'> & Partial<FilterOptions>;
export type CollectionStatsAnswer = Omit<CollectionStats, 'categories'> & Partial<CollectionStats>;

/** Every command of the core: its arguments and its answer (null when it returns nothing). */
export interface CommandMap {
  // Catalogue
  get_files: { args: { filters: FiltersDto }; result: FileDto[] };
  get_filter_options: {
    args: { folderId?: number | null; subdirPath?: string | null; search?: string | null; sidebarFilter?: string | null };
    result: FilterOptionsAnswer;
  };
  get_sidebar_counts: { args: NoArgs; result: SidebarCountsAnswer };
  get_stats: { args: NoArgs; result: LibraryStats };
  get_collection_stats: { args: NoArgs; result: CollectionStatsAnswer };
  get_folder_file_counts: { args: { paths: string[] }; result: FolderFileCounts };
  get_mini_peaks: { args: { ids: number[] }; result: MiniPeaks };
  set_favorites: { args: { ids: number[]; isFavorite: boolean }; result: null };
  toggle_favorite: { args: { id: number }; result: boolean };
  set_manual_bpm: { args: { id: number; bpm: number | null }; result: null };
  update_comment: { args: { id: number; comment: string }; result: null };
  update_category: { args: { id: number; category: string }; result: null };
  update_categories: { args: { ids: number[]; category: string }; result: null };
  check_file_exists: { args: { path: string }; result: boolean };
  show_file_properties: { args: { path: string }; result: null };
  delete_files: { args: { ids: number[]; mode: DeleteMode }; result: DeleteSummary };
  delete_missing_files: { args: NoArgs; result: number };
  // Tags
  get_tags: { args: NoArgs; result: TagCount[] };
  add_tags_to_files: { args: { ids: number[]; names: string[] }; result: TagCount[] };
  remove_tag_from_files: { args: { ids: number[]; tagId: number }; result: null };
  // Duplicates
  get_duplicates: { args: NoArgs; result: DuplicateList };
  delete_duplicates: {
    args: { groups: DuplicateDeleteGroup[]; mode: DeleteMode; transferMarkup: boolean };
    result: DeleteSummary;
  };
  // Audio
  get_audio_levels: { args: { id: number }; result: AudioLevels };
  get_audio_meta: { args: { path: string }; result: AudioMeta };
  // Folders and scanning
  get_folders: { args: NoArgs; result: FolderDto[] };
  add_folder: { args: NoArgs; result: AddFolderResult | null };
  get_subdirs: { args: { path: string }; result: string[] };
  scan_folder: { args: { folderId: number }; result: null };
  rescan_folder: { args: { folderId: number; path: string }; result: null };
  rescan_all: { args: NoArgs; result: null };
  cancel_scan: { args: NoArgs; result: null };
  // The page reads nothing of the summary; the browser's canned answer is null.
  delete_folder_files: { args: { path: string; mode: DeleteMode }; result: DeleteSummary | null };
  set_folder_excluded: { args: { path: string; excluded: boolean; excludedAt: number | null }; result: null };
  list_excluded_folders: { args: NoArgs; result: ExcludedFolderDto[] };
  // Tempo
  estimate_tempo_area: { args: { root: string }; result: null };
  // Settings and the window frame
  get_setting: { args: { key: string }; result: string | null };
  set_setting: { args: { key: string; value: string }; result: null };
  set_window_theme: { args: { theme: string }; result: null };
  get_db_path: { args: NoArgs; result: string };
}

export type CommandName = keyof CommandMap;
export type CommandArgs<K extends CommandName> = CommandMap[K]['args'];
export type CommandResult<K extends CommandName> = CommandMap[K]['result'];

/** Every command name, for checks against the core's dispatcher. */
export const commandNames = [
  'get_files', 'get_filter_options', 'get_sidebar_counts', 'get_stats', 'get_collection_stats',
  'get_folder_file_counts', 'get_mini_peaks', 'set_favorites', 'toggle_favorite', 'set_manual_bpm',
  'update_comment', 'update_category', 'update_categories', 'check_file_exists', 'show_file_properties',
  'delete_files', 'delete_missing_files', 'get_tags', 'add_tags_to_files', 'remove_tag_from_files',
  'get_duplicates', 'delete_duplicates', 'get_audio_levels', 'get_audio_meta', 'get_folders', 'add_folder',
  'get_subdirs', 'scan_folder', 'rescan_folder', 'rescan_all', 'cancel_scan', 'delete_folder_files',
  'set_folder_excluded', 'list_excluded_folders', 'estimate_tempo_area', 'get_setting', 'set_setting',
  'set_window_theme', 'get_db_path',
] as const satisfies readonly CommandName[];
// Every name of the map is listed (the list above cannot drift from it).
type Unlisted = Exclude<CommandName, (typeof commandNames)[number]>;
const allListed: Unlisted extends never ? true : Unlisted = true;
void allListed;
