import { describe, expect, it } from 'vitest';
import { folderSelection, isQuickFilterSelected, quickFilterSelection, treeNodeName } from './sidebarSelection';

describe('sidebar selection', () => {
  it('a quick filter clears the folder; a folder sets the view to all', () => {
    const f = { sidebarFilter: 'all' as const, folderId: 3 as number | null, subdirPath: '/a' as string | null };
    let sel = { ...f, ...quickFilterSelection('favorites') };
    expect(sel).toEqual({ sidebarFilter: 'favorites', folderId: null, subdirPath: null });
    expect(isQuickFilterSelected(sel, 'favorites')).toBe(true);
    sel = { ...sel, ...folderSelection('/lib/Drums') };
    expect(sel).toEqual({ sidebarFilter: 'all', folderId: null, subdirPath: '/lib/Drums' });
    // With a folder selected no quick filter is marked, All included.
    expect(isQuickFilterSelected(sel, 'all')).toBe(false);
  });

  it.each([
    ['/lib/Drums/', 'Drums'],
    ['C:\\Samples\\Kicks', 'Kicks'],
    ['/', '/'],
    // A folder name that is not UTF-8 on disk (byte 0xFC escaped) reads as Latin-1.
    ['/lib/Dr\uf7fcms', 'Drüms'],
  ])('the tree name of %s is %s', (path, name) => expect(treeNodeName(path)).toBe(name));
});
