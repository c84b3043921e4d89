// Source folders, the folder tree and excluded folders.
import { invokeCommand } from './commands';
import type { DeleteMode } from './records';

export const getFolders = () => invokeCommand('get_folders');
export const addFolder = () => invokeCommand('add_folder');
export const getSubdirs = (path: string) => invokeCommand('get_subdirs', { path });
export const deleteFolderFiles = (path: string, mode: DeleteMode) =>
  invokeCommand('delete_folder_files', { path, mode });
export const setFolderExcluded = (path: string, excluded: boolean, excludedAt: number | null = null) =>
  invokeCommand('set_folder_excluded', { path, excluded, excludedAt });
export const listExcludedFolders = () => invokeCommand('list_excluded_folders');
