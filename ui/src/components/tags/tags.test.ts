import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import type { FakeBridge } from '../../testing/fakeBridge';
import { fileRow, freshPage, listRows } from '../../testing/fileRow';
import type { FileDto } from '../../api/records';
import { vHint } from '../../directives/hint';
import { useTagsStore } from '../../stores/tags';
import { useToastStore } from '../../stores/toast';
import InspectorTags from './InspectorTags.vue';
import TagsCell from './TagsCell.vue';
import { useSelectionStore } from '../../stores/selection';

let bridge: FakeBridge;
const global = { directives: { hint: vHint } };

beforeEach(() => {
  bridge = freshPage();
});
afterEach(() => bridge.remove());

const listed = (rows: FileDto[]) => listRows(bridge, rows);

function knownTags(n: number) {
  useTagsStore().tags = Array.from({ length: n }, (_, i) => ({ id: i + 1, name: `t${i + 1}`, count: n - i }));
}

function cellFor(row: FileDto, index: number, density = 'normal') {
  return mount(TagsCell, {
    props: { fileId: row.id, fileIndex: index, fileName: row.name, tagIds: row.tags, density, missing: row.isMissing },
    global,
    attachTo: document.body,
  });
}

const picker = () => document.querySelector<HTMLElement>('[data-panel="tag-picker"]');
const field = () => picker()!.querySelector<HTMLInputElement>('input')!;
async function type(text: string) {
  field().value = text;
  field().dispatchEvent(new Event('input'));
  await flushPromises();
}
const options = () => [...picker()!.querySelectorAll<HTMLElement>('[data-tag]')].map((o) => o.dataset.tag);
const highlighted = () => picker()!.querySelector<HTMLElement>('.highlighted');
async function press(key: string) {
  field().dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
  await flushPromises();
}

describe('TagsCell', () => {
  it.each([
    ['normal', 10, 3, '+7'],
    ['large', 10, 9, '+1'],
    ['compact', 3, 2, '+1'],
    ['normal', 2, 2, null],
  ])('at %s density with %i tags shows %i chips and %s', (density, n, shown, more) => {
    knownTags(10);
    const ids = Array.from({ length: n }, (_, i) => 10 - i);
    const cell = cellFor(fileRow(1, { tags: ids }), 0, density);
    expect(cell.findAll('.tag-chip')).toHaveLength(shown);
    // Most used first.
    expect(cell.findAll('.tag-chip')[0].text()).toBe('t1'.replace('1', String(10 - n + 1)));
    expect(cell.find('.tags-cell-more').exists() ? cell.get('.tags-cell-more').text() : null).toBe(more);
    if (more) expect(cell.get('[data-cell="tags"]').attributes('title')).toMatch(/^\d+ more tags — view all in the inspector\. Double-click/);
    cell.unmount();
  });

  it('shows "—" without tags and an ellipsis for an unknown tag', () => {
    const empty = cellFor(fileRow(1), 0);
    expect(empty.get('.tags-cell-none').text()).toContain('—');
    empty.unmount();
    const unknown = cellFor(fileRow(1, { tags: [99] }), 0);
    expect(unknown.get('.tag-chip').text()).toBe('…');
    unknown.unmount();
  });

  it('on an unselected row selects that row alone, keeps the active file and opens the picker for it', async () => {
    const files = await listed([fileRow(1, { name: 'Kick.wav' }), fileRow(2, { name: 'Snare.wav' })]);
    useSelectionStore().selectFile(0);
    const cell = cellFor(files.files[1], 1);
    await cell.get('[data-cell="tags"]').trigger('dblclick');
    await flushPromises();
    expect([...useSelectionStore().selectedIds]).toEqual([2]);
    expect(useSelectionStore().activeFile?.id).toBe(1);
    expect(picker()?.querySelector('.tag-picker-title')?.textContent).toBe('Snare');
    expect(document.activeElement).toBe(field());
    cell.unmount();
  });

  it('a missing row has no picker', async () => {
    const files = await listed([fileRow(1, { isMissing: true })]);
    const cell = cellFor(files.files[0], 0);
    expect(cell.get('[data-cell="tags"]').attributes('title')).toBe('Missing file — its tags stay as they are');
    await cell.get('[data-cell="tags"]').trigger('dblclick');
    await flushPromises();
    expect(picker()).toBeNull();
    cell.unmount();
  });
});

describe('TagPicker', () => {
  async function openFor(rows: FileDto[], tags: { id: number; name: string; count: number }[], selectAll = false) {
    const files = await listed(rows);
    useTagsStore().tags = tags;
    if (selectAll) useSelectionStore().selectAll();
    const cell = cellFor(files.files[0], 0);
    await cell.get('[data-cell="tags"]').trigger('dblclick');
    await flushPromises();
    return { files, cell };
  }

  it('turns typed text into names and offers to add them all', async () => {
    const { cell } = await openFor([fileRow(1)], []);
    expect(picker()!.textContent).toContain('No tags yet');
    await type('#Kick, snare;;  LOOP');
    expect(picker()!.querySelector('[data-control="tag-create"]')?.textContent).toContain('Add 3 tags');
    await press('Enter');
    expect(bridge.take('add_tags_to_files').args).toEqual({ ids: [1], names: ['kick', 'snare', 'loop'] });
    cell.unmount();
  });

  it('counts refused names and keeps them in the field after creating', async () => {
    const { files, cell } = await openFor([fileRow(1)], []);
    const long = 'x'.repeat(33);
    await type(long);
    expect(picker()!.querySelector('[data-control="tag-notice"]')?.textContent).toBe('1 name is too long (max 32)');
    expect(picker()!.querySelector('[data-control="tag-create"]')).toBeNull();
    await type(`${long} new a\u0001b`);
    expect(picker()!.querySelector('[data-control="tag-notice"]')?.textContent).toBe(
      '1 name is too long (max 32), 1 name cannot be used',
    );
    picker()!.querySelector<HTMLButtonElement>('[data-control="tag-create"]')!.click();
    bridge.take('add_tags_to_files').resolve([{ id: 5, name: 'new', count: 1 }]);
    await flushPromises();
    expect(field().value).toBe(`${long} a\u0001b`);
    expect(files.files[0].tags).toEqual([5]);
    cell.unmount();
  });

  it('highlights an exact match instead of offering to create it; Enter adds it', async () => {
    const { cell } = await openFor([fileRow(1)], [
      { id: 1, name: 'kick', count: 3 },
      { id: 2, name: 'kicker', count: 5 },
    ]);
    expect(options()).toEqual(['kicker', 'kick']);
    await type('KICK');
    expect(picker()!.querySelector('[data-control="tag-create"]')).toBeNull();
    expect(highlighted()?.dataset.tag).toBe('kick');
    await press('Down');
    await press('ArrowDown');
    expect(highlighted()?.dataset.tag).toBe('kick');
    await press('ArrowUp');
    expect(highlighted()?.dataset.tag).toBe('kicker');
    await press('ArrowDown');
    await press('Enter');
    expect(bridge.take('add_tags_to_files').args).toEqual({ ids: [1], names: ['kick'] });
    cell.unmount();
  });

  it('two names of which one is new add the known one at once and the new one after the answer', async () => {
    const { files, cell } = await openFor([fileRow(1)], [{ id: 1, name: 'kick', count: 1 }]);
    await type('kick fresh');
    expect(picker()!.querySelector('[data-control="tag-create"]')?.textContent).toContain('Add 2 tags');
    await press('Enter');
    expect(files.files[0].tags).toEqual([1]);
    bridge.take('add_tags_to_files').resolve([
      { id: 1, name: 'kick', count: 2 },
      { id: 9, name: 'fresh', count: 1 },
    ]);
    await flushPromises();
    expect(files.files[0].tags).toEqual([1, 9]);
    cell.unmount();
  });

  it('checks tags on every file, offers removal of tags on some, and removes for the whole scope', async () => {
    const { files, cell } = await openFor(
      [fileRow(1, { tags: [1, 2] }), fileRow(2, { tags: [1] })],
      [
        { id: 1, name: 'kick', count: 2 },
        { id: 2, name: 'dark', count: 1 },
        { id: 3, name: 'idle', count: 4 },
      ],
      true,
    );
    expect(picker()!.querySelector('.tag-picker-title')?.textContent).toBe('2 files');
    const row = (name: string) => picker()!.querySelector<HTMLElement>(`[data-tag="${name}"]`)!;
    expect(row('kick').querySelector('.tag-picker-check')?.textContent).toBe('✓');
    expect(row('kick').querySelector<HTMLButtonElement>('.tag-picker-main')!.disabled).toBe(true);
    expect(row('dark').querySelector('.tag-picker-check')?.textContent).toBe('');
    expect(row('idle').querySelector('.tag-picker-remove')).toBeNull();
    const remove = row('dark').querySelector<HTMLButtonElement>('.tag-picker-remove')!;
    expect(remove.getAttribute('aria-label')).toBe('Remove “dark” from selected files');
    remove.click();
    expect(bridge.take('remove_tag_from_files').args).toEqual({ ids: [1, 2], tagId: 2 });
    expect(files.files.map((f) => f.tags)).toEqual([[1], [1]]);
    cell.unmount();
  });

  it('shows no checks and no removal when a scope file is no longer listed', async () => {
    const { files, cell } = await openFor([fileRow(1, { tags: [1] })], [{ id: 1, name: 'kick', count: 1 }]);
    files.removeRows([1]);
    await flushPromises();
    const row = picker()!.querySelector<HTMLElement>('[data-tag="kick"]')!;
    expect(row.querySelector('.tag-picker-check')?.textContent).toBe('');
    expect(row.querySelector('.tag-picker-remove')).toBeNull();
    cell.unmount();
  });

  it('a failed change rolls back and says so', async () => {
    const { files, cell } = await openFor([fileRow(1)], [{ id: 1, name: 'kick', count: 1 }]);
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    picker()!.querySelector<HTMLButtonElement>('[data-tag="kick"] .tag-picker-main')!.click();
    expect(files.files[0].tags).toEqual([1]);
    bridge.take('add_tags_to_files').reject('database is locked');
    await flushPromises();
    expect(files.files[0].tags).toEqual([]);
    expect(useToastStore().message).toBe('Could not change the tags.');
    expect(log).toHaveBeenCalledWith('Не удалось изменить теги:', 'database is locked');
    expect(picker()).not.toBeNull();
    cell.unmount();
  });

  it('closes on Escape and on a press outside', async () => {
    const { cell } = await openFor([fileRow(1)], []);
    await press('Escape');
    expect(picker()).toBeNull();
    await cell.get('[data-cell="tags"]').trigger('dblclick');
    await flushPromises();
    expect(picker()).not.toBeNull();
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    await flushPromises();
    expect(picker()).toBeNull();
    cell.unmount();
  });
});

describe('InspectorTags', () => {
  it('lists the tags by frequency, or says there are none', () => {
    useTagsStore().tags = [
      { id: 1, name: 'a', count: 1 },
      { id: 2, name: 'b', count: 5 },
    ];
    expect(mount(InspectorTags, { props: { tagIds: [1, 2, 7] } }).findAll('.inspector-tags-label').map((l) => l.text())).toEqual(['b', 'a', '…']);
    expect(mount(InspectorTags, { props: { tagIds: [] } }).text()).toBe('No tagsAssign tags from the Tags column or context menu.');
  });
});
