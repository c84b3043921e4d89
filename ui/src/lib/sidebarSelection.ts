// What the sidebar selects: a quick filter or a folder of the tree, as the
// change of the view's filter record the files store applies, and which row
// shows as selected.
import type { FileFilters, SidebarFilter } from './fileFilters';
import { readableName } from './readableName';

type Selection = Pick<FileFilters, 'sidebarFilter' | 'folderId' | 'subdirPath'>;

/** A quick filter lifts the folder. */
export function quickFilterSelection(value: SidebarFilter): Selection {
  return { sidebarFilter: value, folderId: null, subdirPath: null };
}

/** A folder of the tree (null: the whole library) shows all of its files. */
export function folderSelection(path: string | null): Selection {
  return { sidebarFilter: 'all', subdirPath: path, folderId: null };
}

/** A quick filter row is marked only while no folder narrows the view. */
export function isQuickFilterSelected(f: Readonly<Selection>, value: SidebarFilter): boolean {
  return f.sidebarFilter === value && !f.subdirPath && f.folderId === null;
}

/** A tree row's name as shown: the last part of the path, whichever separator it uses. */
export function treeNodeName(path: string): string {
  const parts = path.replace(/\\/g, '/').split('/').filter((p) => p !== '');
  return readableName(parts.length > 0 ? parts[parts.length - 1] : path);
}
