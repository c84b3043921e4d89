import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { nextTick } from 'vue';
import type { FakeBridge } from '../../testing/fakeBridge';
import { freshPage } from '../../testing/fileRow';
import { vHint } from '../../directives/hint';
import { useFilesStore } from '../../stores/files';
import { useFoldersStore } from '../../stores/folders';
import FolderContextMenu from './FolderContextMenu.vue';
import { applyFilters } from '../../testing/filterActions';

let bridge: FakeBridge;
const global = { directives: { hint: vHint } };

beforeEach(async () => {
  bridge = freshPage();
  bridge.answer('get_files', []);
  bridge.answer('get_folder_file_counts', {});
  bridge.answer('get_folders', [{ id: 1, path: '/lib', added_at: 1 }]);
  bridge.answer('list_excluded_folders', []);
  bridge.answer('delete_folder_files', { deleted: 1, missing: 0, failed: 0, error: null });
  await useFoldersStore().loadFolders();
});
afterEach(() => bridge.remove());

function menu(path: string) {
  return mount(FolderContextMenu, {
    props: { visible: true, x: 5000, y: 5000, path, sourceFolderId: 1 },
    global,
    attachTo: document.body,
  });
}
const item = (action: string) => document.querySelector<HTMLElement>(`[data-action="${action}"]`)!;
function confirmWith(ok: boolean) {
  const seen: Record<string, unknown>[] = [];
  bridge.answer('plugin:dialog|message', (args: Record<string, unknown>) => {
    seen.push(args);
    return ok ? 'Ok' : 'Cancel';
  });
  return seen;
}
const deletes = () => bridge.log.filter((c) => c.cmd === 'delete_folder_files').map((c) => c.args);

describe('the folder menu', () => {
  it('removing a folder without sub-folders asks nothing and selects its parent', async () => {
    const seen = confirmWith(true);
    bridge.answer('get_subdirs', []);
    const m = menu('/lib/Drums');
    item('folder-remove').click();
    await flushPromises();
    expect(seen).toEqual([]);
    expect(deletes()).toEqual([{ path: '/lib/Drums', mode: 'library_only' }]);
    expect(useFilesStore().filters).toMatchObject({ sidebarFilter: 'all', subdirPath: '/lib', folderId: null });
    expect(m.emitted('close')).toHaveLength(1);
    m.unmount();
  });

  it('with sub-folders it asks; Cancel keeps the menu open and changes nothing', async () => {
    const seen = confirmWith(false);
    bridge.answer('get_subdirs', ['/lib/Drums/Kicks']);
    const m = menu('/lib/Drums');
    item('folder-remove').click();
    await flushPromises();
    expect(seen).toEqual([
      expect.objectContaining({
        title: 'Remove from Library',
        kind: 'warning',
        message:
          'Folder "Drums" contains subfolders. Remove all contents from library? Files will not be deleted from disk, and Rescan will skip this folder until you bring it back in Settings → Excluded folders.',
      }),
    ]);
    expect(deletes()).toEqual([]);
    expect(m.emitted('close')).toBeUndefined();
    m.unmount();
  });

  it('removing a source folder selects All', async () => {
    confirmWith(true);
    bridge.answer('get_subdirs', ['/lib/Drums']);
    const files = useFilesStore();
    applyFilters({ subdirPath: '/lib/Drums' });
    const m = menu('/lib');
    item('folder-remove').click();
    await flushPromises();
    expect(files.filters).toMatchObject({ sidebarFilter: 'all', subdirPath: null, folderId: null });
    m.unmount();
  });

  it('follows Shift live: the Trash item turns into Delete from Disk and asks for a permanent deletion', async () => {
    const seen = confirmWith(true);
    const m = menu('/lib/Old');
    expect(item('folder-delete').textContent!.trim()).toBe('Move to Trash');
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Shift', shiftKey: true }));
    await nextTick();
    expect(item('folder-delete').textContent!.trim()).toBe('Delete from Disk');
    expect(document.querySelector('.folder-menu-note')!.textContent).toBe('Deletes permanently');
    window.dispatchEvent(new KeyboardEvent('keyup', { key: 'Shift', shiftKey: false }));
    await nextTick();
    expect(item('folder-delete').textContent!.trim()).toBe('Move to Trash');

    item('folder-delete').dispatchEvent(new MouseEvent('click', { shiftKey: true, bubbles: true }));
    await flushPromises();
    expect(seen[0]).toMatchObject({
      title: 'Delete folder from Disk',
      message: 'Permanently delete folder "Old" and all its contents from disk? This cannot be undone.',
    });
    expect(deletes()).toEqual([{ path: '/lib/Old', mode: 'permanent' }]);
    m.unmount();
  });

  it('a plain click moves the folder to the Trash after asking', async () => {
    const seen = confirmWith(true);
    const m = menu('/lib/Old');
    item('folder-delete').click();
    await flushPromises();
    expect(seen[0]).toMatchObject({
      title: 'Move to Trash',
      message: 'Move folder "Old" and everything in it to the Trash? Putting it back and running Rescan brings the files into the library again.',
    });
    expect(deletes()).toEqual([{ path: '/lib/Old', mode: 'trash' }]);
    m.unmount();
  });

  it('stays 8 px inside the window and rests rescan and tempo while a job runs', async () => {
    useFoldersStore().scanning = true;
    const m = menu('/lib');
    await flushPromises();
    const el = document.querySelector<HTMLElement>('[data-panel="folder-menu"]')!;
    expect(parseFloat(el.style.left)).toBeLessThanOrEqual(window.innerWidth - 8);
    expect(parseFloat(el.style.top)).toBeLessThanOrEqual(window.innerHeight - 8);
    expect((item('folder-rescan') as HTMLButtonElement).disabled).toBe(true);
    expect((item('folder-reestimate') as HTMLButtonElement).disabled).toBe(true);
    m.unmount();
  });
});
