import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { nextTick } from 'vue';
import type { FakeBridge } from '../../testing/fakeBridge';
import { freshPage } from '../../testing/fileRow';
import { vHint } from '../../directives/hint';
import { useFilesStore } from '../../stores/files';
import { useFoldersStore } from '../../stores/folders';
import { useToastStore } from '../../stores/toast';
import AppSidebar from './AppSidebar.vue';
import FolderTreeNode from './FolderTreeNode.vue';
import { applyFilters } from '../../testing/filterActions';
import { useStatsStore } from '../../stores/stats';

let bridge: FakeBridge;
const global = { directives: { hint: vHint } };

beforeEach(() => {
  bridge = freshPage();
  bridge.answer('get_files', []);
  bridge.answer('get_folder_file_counts', (args: { paths: string[] }) =>
    Object.fromEntries(args.paths.map((p) => [p, p.length])),
  );
});
afterEach(() => bridge.remove());

const row = (path: string) => document.querySelector<HTMLElement>(`.folder-tree-row[data-path="${path}"]`)!;
const subdirCalls = () => bridge.log.filter((c) => c.cmd === 'get_subdirs').map((c) => c.args.path);

function tree() {
  return mount(FolderTreeNode, { props: { path: '/lib', depth: 0, sourceFolderId: 1 }, global, attachTo: document.body });
}

describe('the folder tree', () => {
  it('a click selects and opens; on an open unselected folder it selects and closes; the chevron never selects', async () => {
    const files = useFilesStore();
    const folders = useFoldersStore();
    const t = tree();
    row('/lib').click();
    expect(files.filters).toMatchObject({ sidebarFilter: 'all', subdirPath: '/lib', folderId: null });
    expect(folders.expandedPaths.has('/lib')).toBe(true);
    bridge.take('get_subdirs').resolve(['/lib/Drums', '/lib/Loops']);
    await flushPromises();
    expect(row('/lib/Drums')).not.toBeNull();
    // The children's counts are asked for as they arrive.
    expect(row('/lib/Drums').querySelector('.folder-tree-count')!.textContent).toBe(String('/lib/Drums'.length));

    // The chevron of a child opens it without selecting it.
    row('/lib/Drums').querySelector<HTMLElement>('[data-part="chevron"]')!.click();
    expect(files.filters.subdirPath).toBe('/lib');
    expect(folders.expandedPaths.has('/lib/Drums')).toBe(true);
    bridge.take('get_subdirs').resolve(['/lib/Drums/Kicks']);
    await flushPromises();

    // Open but not selected: selects it and closes it; again: opens it, lists again, no new list load.
    const loads = () => bridge.log.filter((c) => c.cmd === 'get_files').length;
    const before = loads();
    row('/lib/Drums').click();
    expect(files.filters.subdirPath).toBe('/lib/Drums');
    expect(folders.expandedPaths.has('/lib/Drums')).toBe(false);
    await nextTick();
    expect(loads()).toBe(before + 1);
    row('/lib/Drums').click();
    expect(folders.expandedPaths.has('/lib/Drums')).toBe(true);
    expect(loads()).toBe(before + 1);
    // Reopening shows the cached children at once while it lists them again.
    await flushPromises();
    expect(row('/lib/Drums/Kicks')).not.toBeNull();
    expect(subdirCalls()).toEqual(['/lib', '/lib/Drums', '/lib/Drums']);
    t.unmount();
  });

  it('a folder listed empty is a leaf: no chevron, a click only selects it', async () => {
    const folders = useFoldersStore();
    const t = tree();
    row('/lib').click();
    bridge.take('get_subdirs').resolve([]);
    await flushPromises();
    expect(row('/lib').dataset.leaf).toBe('true');
    expect(row('/lib').querySelector('[data-part="chevron"]')!.classList.contains('leaf')).toBe(true);
    // Selected again by a click on another folder and back: a leaf never opens or closes.
    const expanded = folders.expandedPaths;
    row('/lib').click();
    expect(folders.expandedPaths).toBe(expanded);
    t.unmount();
  });

  it('an answer from before the tree was reset is dropped, a failure of it too', async () => {
    const folders = useFoldersStore();
    const toast = useToastStore();
    const t = tree();
    row('/lib').click();
    const stale = bridge.take('get_subdirs');
    folders.clearTreeCache();
    stale.reject('gone');
    await flushPromises();
    expect(folders.childrenCache.has('/lib')).toBe(false);
    expect(toast.message).toBeNull();
    // The next opening lists the folder anew, and its answer counts.
    row('/lib').click();
    await nextTick();
    expect(row('/lib').querySelector('[data-part="chevron"]')!.classList.contains('loading')).toBe(true);
    bridge.take('get_subdirs').resolve(['/lib/A']);
    await flushPromises();
    expect(row('/lib/A')).not.toBeNull();
    t.unmount();
  });
});

describe('the sidebar', () => {
  function sidebar() {
    bridge.answer('get_folders', [{ id: 1, path: '/lib', added_at: 1 }]);
    bridge.answer('list_excluded_folders', []);
    const s = mount(AppSidebar, { props: { visible: true }, global, attachTo: document.body });
    // What the page's start-up loads for the sidebar once it is mounted.
    void useFoldersStore().loadFolders();
    return s;
  }
  const quick = (v: string) => document.querySelector<HTMLElement>(`[data-view="${v}"]`)!;

  it('quick filters select their view, clear the folder and keep the other filters', async () => {
    const files = useFilesStore();
    const s = sidebar();
    await flushPromises();
    applyFilters({ subdirPath: '/lib', search: 'kick', category: 'bd' });
    await flushPromises();
    expect(quick('all').classList.contains('selected')).toBe(false);
    quick('favorites').click();
    await flushPromises();
    expect(files.filters).toMatchObject({ sidebarFilter: 'favorites', subdirPath: null, folderId: null, search: 'kick', category: 'bd' });
    expect(quick('favorites').classList.contains('selected')).toBe(true);
    expect(bridge.log.filter((c) => c.cmd === 'get_files').slice(-1)[0].args).toMatchObject({
      filters: { sidebarFilter: 'favorites', search: 'kick', category: 'bd', subdirPath: null },
    });
    s.unmount();
  });

  it('shows the counts, the heading of the mode, and the empty state with every source excluded', async () => {
    const stats = useStatsStore();
    const folders = useFoldersStore();
    bridge.answer('get_sidebar_counts', { all: 12345, favorites: 2, withComments: 1, missing: 0 });
    const s = sidebar();
    await flushPromises();
    await stats.loadSidebarCounts();
    await flushPromises();
    expect(document.querySelector('[data-count="all"]')!.textContent).toBe((12345).toLocaleString());
    expect(document.querySelector('.app-sidebar-head')!.textContent).toContain('Sources');
    document.querySelector<HTMLElement>('[data-control="tree-mode"]')!.click();
    await flushPromises();
    expect(folders.treeMode).toBe('flat');
    expect(localStorage.getItem('tolvy_tree_mode')).toBe('flat');
    expect(document.querySelector('.app-sidebar-head')!.textContent).toContain('All folders');
    bridge.answer('list_excluded_folders', [{ path: '/lib', excludedAt: 5, existsOnDisk: true }]);
    await folders.loadExcludedFolders();
    await flushPromises();
    expect(document.querySelector('[data-action="add-folder"]')).not.toBeNull();
    s.unmount();
  });

  it('grouping by category clears the folder, loads the counts and filters by a category', async () => {
    const files = useFilesStore();
    bridge.answer('get_collection_stats', {
      duration: [], bitDepth: [], channels: [], sampleRate: [], size: [],
      categories: [{ label: 'sd', count: 4 }, { label: 'bd', count: 9 }],
    });
    const s = sidebar();
    await flushPromises();
    applyFilters({ subdirPath: '/lib' });
    document.querySelector<HTMLElement>('[data-value="categories"]')!.click();
    await flushPromises();
    expect(files.filters.subdirPath).toBeNull();
    const listed = [...document.querySelectorAll('.sidebar-row[data-category]')].map((e) => [
      e.querySelector('.sidebar-row-label')!.textContent,
      e.querySelector('.sidebar-row-count')!.textContent,
    ]);
    expect(listed).toEqual([
      ['Bass Drum', '9'],
      ['Snare Drum', '4'],
    ]);
    document.querySelector<HTMLElement>('.sidebar-row[data-category="bd"]')!.click();
    expect(files.filters.category).toBe('bd');
    document.querySelector<HTMLElement>('.sidebar-row[data-category="bd"]')!.click();
    expect(files.filters.category).toBeNull();
    // The tree-mode switch rests while categories are shown.
    expect(document.querySelector<HTMLButtonElement>('[data-control="tree-mode"]')!.disabled).toBe(true);
    s.unmount();
  });

  it('the width handle drags within 160…480 and a double click restores 234', async () => {
    const s = sidebar();
    await flushPromises();
    const handle = document.querySelector<HTMLElement>('[data-part="sidebar-handle"]')!;
    const { useLayoutStore } = await import('../../stores/layout');
    const layout = useLayoutStore();
    handle.dispatchEvent(new MouseEvent('mousedown', { clientX: 234, button: 0, bubbles: true }));
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 900 }));
    expect(layout.sidebarWidth).toBe(480);
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 10 }));
    expect(layout.sidebarWidth).toBe(160);
    window.dispatchEvent(new MouseEvent('mouseup'));
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 300 }));
    expect(layout.sidebarWidth).toBe(160);
    handle.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    expect(layout.sidebarWidth).toBe(234);
    s.unmount();
  });
});
