import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { flushPromises, mount } from '@vue/test-utils';
import { installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import { answerListFollowUps, fileRow } from '../../testing/fileRow';
import { vHint } from '../../directives/hint';
import { useFilesStore } from '../../stores/files';
import { useToastStore } from '../../stores/toast';
import FileContextMenu from './FileContextMenu.vue';

let bridge: FakeBridge | null;
const global = { directives: { hint: vHint } };

beforeEach(async () => {
  localStorage.clear();
  setActivePinia(createPinia());
  document.body.innerHTML = '';
  bridge = installFakeBridge();
  answerListFollowUps(bridge);
  bridge.answer('get_folder_file_counts', {});
  const files = useFilesStore();
  const done = files.loadFiles();
  bridge.take('get_files').resolve([fileRow(1, { path: '/lib/Kick 01.wav' }), fileRow(2), fileRow(3), fileRow(4)]);
  await done;
});
afterEach(() => bridge?.remove());

function menu(props: Partial<InstanceType<typeof FileContextMenu>['$props']> = {}) {
  return mount(FileContextMenu, {
    props: { visible: true, x: 40, y: 50, targetIds: [1], targetPath: '/lib/Kick 01.wav', missing: false, hideMarkup: false, ...props },
    global,
    attachTo: document.body,
  });
}
const el = () => document.querySelector<HTMLElement>('[data-panel="file-menu"]');
const item = (action: string) => el()!.querySelector<HTMLButtonElement>(`[data-action="${action}"]`);
const texts = () => [...el()!.querySelectorAll('.menu-item, .section-heading, .file-menu-note')].map((e) => e.textContent!.trim());

// Answers the next confirmation box; records its arguments.
function confirmWith(ok: boolean) {
  const seen: Record<string, unknown>[] = [];
  bridge!.answer('plugin:dialog|message', (args: Record<string, unknown>) => {
    seen.push(args);
    return ok ? 'Ok' : 'Cancel';
  });
  return seen;
}

describe('FileContextMenu items', () => {
  it('in the shell: categories, tags, reveal, properties, removal and the trash item', () => {
    const m = menu();
    expect(el()!.querySelectorAll('.file-menu-cat')).toHaveLength(23);
    expect(texts()).toEqual([
      'Set Category', 'Tags', 'Show in File Manager', 'Show File Properties', 'Remove from Library', 'Move to Trash',
      'Hold ⇧ to delete permanently',
    ]);
    m.unmount();
  });

  it('for a missing row: no markup, disabled disk items, no trash item', () => {
    const m = menu({ missing: true });
    expect(texts()).toEqual(['Show in File Manager', 'Show File Properties', 'Remove from Library']);
    expect(item('reveal')!.disabled).toBe(true);
    expect(item('reveal')!.title).toBe('Missing file — nothing to open on disk');
    m.unmount();
  });

  it('in the duplicates view there is no markup, and outside the shell no disk items', () => {
    const dup = menu({ hideMarkup: true });
    expect(texts()[0]).toBe('Show in File Manager');
    dup.unmount();
    bridge!.remove();
    bridge = null;
    const plain = menu();
    expect(texts()).toEqual(['Set Category', 'Tags', 'Remove from Library', 'Move to Trash', 'Hold ⇧ to delete permanently']);
    plain.unmount();
  });

  it('follows Shift while open, and forgets it when the window loses focus', async () => {
    const m = menu();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Shift', shiftKey: true }));
    await flushPromises();
    expect(item('delete')!.textContent!.trim()).toBe('Delete from Disk');
    expect(el()!.querySelector('.file-menu-note')!.textContent).toBe('Deletes permanently');
    window.dispatchEvent(new KeyboardEvent('keyup', { key: 'Shift', shiftKey: false }));
    await flushPromises();
    expect(item('delete')!.textContent!.trim()).toBe('Move to Trash');
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Shift', shiftKey: true }));
    window.dispatchEvent(new Event('blur'));
    await flushPromises();
    expect(item('delete')!.textContent!.trim()).toBe('Move to Trash');
    m.unmount();
  });
});

describe('FileContextMenu actions', () => {
  it('a category button sets it on every target and closes', async () => {
    const m = menu({ targetIds: [2, 3] });
    el()!.querySelector<HTMLButtonElement>('[data-value="loop"]')!.click();
    expect(m.emitted('close')).toHaveLength(1);
    expect(bridge!.take('update_categories').args).toEqual({ ids: [2, 3], category: 'loop' });
    m.unmount();
  });

  it('asks about the four targets before the Trash and deletes only when confirmed', async () => {
    const seen = confirmWith(false);
    const m = menu({ targetIds: [1, 2, 3, 4] });
    item('delete')!.click();
    await flushPromises();
    expect(seen[0]).toMatchObject({
      title: 'Move to Trash',
      kind: 'warning',
      message: 'Move 4 files to the Trash? Putting them back and running Rescan brings them into the library again.',
    });
    expect(m.emitted('close')).toBeUndefined();
    expect(bridge!.held('delete_files')).toEqual([]);
    confirmWith(true);
    item('delete')!.click();
    await flushPromises();
    expect(m.emitted('close')).toHaveLength(1);
    expect(bridge!.take('delete_files').args).toEqual({ ids: [1, 2, 3, 4], mode: 'trash' });
    m.unmount();
  });

  it('names a single file, and Shift on the click itself deletes from disk', async () => {
    const seen = confirmWith(true);
    const m = menu();
    item('delete')!.click();
    await flushPromises();
    expect(seen[0].message).toBe(
      'Move "Kick 01.wav" to the Trash? Putting it back and running Rescan brings it into the library again.',
    );
    expect(bridge!.take('delete_files').args).toEqual({ ids: [1], mode: 'trash' });
    item('delete')!.dispatchEvent(new MouseEvent('click', { shiftKey: true, bubbles: true }));
    await flushPromises();
    expect(seen[1]).toMatchObject({ title: 'Delete from Disk', message: 'Permanently delete this file from disk? This cannot be undone.' });
    expect(bridge!.take('delete_files').args).toEqual({ ids: [1], mode: 'permanent' });
    m.unmount();
  });

  it('removes from the library at once, but asks first for several missing files', async () => {
    let m = menu({ targetIds: [1, 2] });
    item('remove-from-library')!.click();
    expect(bridge!.take('delete_files').args).toEqual({ ids: [1, 2], mode: 'library_only' });
    m.unmount();
    m = menu({ targetIds: [3], missing: true });
    item('remove-from-library')!.click();
    expect(bridge!.take('delete_files').args).toEqual({ ids: [3], mode: 'library_only' });
    m.unmount();
    const seen = confirmWith(false);
    m = menu({ targetIds: [3, 4], missing: true });
    item('remove-from-library')!.click();
    await flushPromises();
    expect(seen[0]).toMatchObject({ title: 'Remove from Library', kind: 'warning' });
    expect(String(seen[0].message)).toMatch(/^Remove 2 files from the library\? Their category, tags/);
    expect(bridge!.held('delete_files')).toEqual([]);
    expect(m.emitted('close')).toBeUndefined();
    m.unmount();
  });

  it('shows why revealing or the properties failed', async () => {
    const m = menu();
    item('reveal')!.click();
    bridge!.take('plugin:opener|reveal_item_in_dir').reject('no file manager');
    await flushPromises();
    expect(useToastStore().message).toBe('Could not show the file in the file manager: no file manager');
    item('properties')!.click();
    bridge!.take('show_file_properties').reject('no dialog');
    await flushPromises();
    expect(useToastStore().message).toBe('Could not open the file properties: no dialog');
    m.unmount();
  });

  it('closes on a click in the page, a right click and Escape, once armed', async () => {
    vi.useFakeTimers();
    try {
      const m = menu();
      document.body.click();
      expect(m.emitted('close')).toBeUndefined();
      vi.advanceTimersByTime(0);
      el()!.click();
      expect(m.emitted('close')).toBeUndefined();
      document.body.click();
      document.body.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true }));
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      expect(m.emitted('close')).toHaveLength(3);
      m.unmount();
    } finally {
      vi.useRealTimers();
    }
  });
});
