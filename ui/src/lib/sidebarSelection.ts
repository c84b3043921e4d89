// What the sidebar selects: a quick filter or a folder of the tree, written
// into the files store's filter record, and which row shows as selected.
import type { FileFilters, SidebarFilter } from '../stores/files';
import { readableName } from './readableName';

type Selection = Pick<FileFilters, 'sidebarFilter' | 'folderId' | 'subdirPath'>;

export function selectQuickFilter(f: Selection, value: SidebarFilter): void {
  f.sidebarFilter = value;
  f.folderId = null;
  f.subdirPath = null;
}

export function selectFolder(f: Selection, path: string | null): void {
  f.sidebarFilter = 'all';
  f.subdirPath = path;
  f.folderId = null;
}

/** A quick filter row is marked only while no folder narrows the view. */
export function isQuickFilterSelected(f: Selection, value: SidebarFilter): boolean {
  return f.sidebarFilter === value && !f.subdirPath && f.folderId === null;
}

/** A tree row's name as shown: the last part of the path, whichever separator it uses. */
export function treeNodeName(path: string): string {
  const parts = path.replace(/\\/g, '/').split('/').filter((p) => p !== '');
  return readableName(parts.length > 0 ? parts[parts.length - 1] : path);
}
