// The catalogue: the file list, its facets, counts and statistics, and the
// per-file edits and deletions.
import { invokeCommand, type CommandArgs } from './commands';
import type { DeleteMode, FiltersDto } from './records';

export const getFiles = (filters: FiltersDto) => invokeCommand('get_files', { filters });
export const getFilterOptions = (scope: CommandArgs<'get_filter_options'>) =>
  invokeCommand('get_filter_options', scope);
export const getSidebarCounts = () => invokeCommand('get_sidebar_counts');
export const getStats = () => invokeCommand('get_stats');
export const getCollectionStats = () => invokeCommand('get_collection_stats');
export const getFolderFileCounts = (paths: string[]) => invokeCommand('get_folder_file_counts', { paths });
export const getMiniPeaks = (ids: number[]) => invokeCommand('get_mini_peaks', { ids });
export const setFavorites = (ids: number[], isFavorite: boolean) =>
  invokeCommand('set_favorites', { ids, isFavorite });
export const toggleFavorite = (id: number) => invokeCommand('toggle_favorite', { id });
export const setManualBpm = (id: number, bpm: number | null) => invokeCommand('set_manual_bpm', { id, bpm });
export const updateComment = (id: number, comment: string) => invokeCommand('update_comment', { id, comment });
export const updateCategory = (id: number, category: string) => invokeCommand('update_category', { id, category });
export const updateCategories = (ids: number[], category: string) =>
  invokeCommand('update_categories', { ids, category });
export const checkFileExists = (path: string) => invokeCommand('check_file_exists', { path });
export const showFileProperties = (path: string) => invokeCommand('show_file_properties', { path });
export const deleteFiles = (ids: number[], mode: DeleteMode) => invokeCommand('delete_files', { ids, mode });
export const deleteMissingFiles = () => invokeCommand('delete_missing_files');
