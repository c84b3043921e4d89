import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { nextTick } from 'vue';
import type { FakeBridge } from '../../testing/fakeBridge';
import { freshPage } from '../../testing/fileRow';
import { vHint } from '../../directives/hint';
import { useFoldersStore } from '../../stores/folders';
import { useLayoutStore } from '../../stores/layout';
import ExcludedFoldersSheet from './ExcludedFoldersSheet.vue';

const global = { directives: { hint: vHint } };
let bridge: FakeBridge;
let excluded: { path: string; excludedAt: number; existsOnDisk: boolean }[];

beforeEach(() => {
  bridge = freshPage();
  document.body.innerHTML = '<button id="outside">outside</button>';
  excluded = [
    { path: '/lib/Drums/Old', excludedAt: 300, existsOnDisk: true },
    { path: '/lib/Loops/Spare', excludedAt: 200, existsOnDisk: true },
    { path: '/gone/Vocals', excludedAt: 100, existsOnDisk: false },
  ];
  bridge.answer('list_excluded_folders', () => excluded);
});
afterEach(() => bridge.remove());

async function openSheet() {
  const w = mount(ExcludedFoldersSheet, { global, attachTo: document.body });
  document.getElementById('outside')!.focus();
  useFoldersStore().openExcludedFoldersSheet();
  await flushPromises();
  await nextTick();
  return w;
}
const q = <T extends HTMLElement>(sel: string) => document.querySelector<T>(sel)!;
const key = (k: string, opts: KeyboardEventInit = {}) =>
  document.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...opts }));
const rowButtons = (i: number) => [...document.querySelectorAll('.excluded-row')[i].querySelectorAll('button')];

describe('the excluded-folders sheet', () => {
  it('lists the rows with the focus in the filter; Tab stays inside; Escape closes and gives the focus back', async () => {
    const w = await openSheet();
    expect([...document.querySelectorAll('.excluded-row-name')].map((e) => e.textContent)).toEqual(['Old', 'Spare', 'Vocals']);
    expect(document.activeElement).toBe(q('[data-control="excluded-filter"]'));
    expect(q('[data-part="excluded-sheet-count"]').textContent).toBe('3 folders');
    expect(q('[data-part="excluded-footer"]').textContent).toBe('1 not found on disk');
    q('[data-action="excluded-done"]').focus();
    key('Tab');
    expect(document.activeElement).toBe(q('[data-control="excluded-filter"]'));
    key('Tab', { shiftKey: true });
    expect(document.activeElement).toBe(q('[data-action="excluded-done"]'));
    key('Escape');
    await nextTick();
    expect(useFoldersStore().excludedFoldersSheetOpen).toBe(false);
    expect(document.querySelector('[data-region="excluded-sheet"]')).toBeNull();
    expect(document.activeElement).toBe(document.getElementById('outside'));
    w.unmount();
  });

  it('the arrows go from the filter to the rows and back, keeping the button position', async () => {
    const w = await openSheet();
    key('ArrowDown');
    expect(document.activeElement).toBe(rowButtons(0)[0]);
    rowButtons(0)[1].focus();
    key('ArrowDown');
    expect(document.activeElement).toBe(rowButtons(1)[1]);
    key('ArrowDown');
    // The folder gone from disk has only one button.
    expect(document.activeElement).toBe(rowButtons(2)[0]);
    key('ArrowDown');
    expect(document.activeElement).toBe(rowButtons(2)[0]);
    key('ArrowUp');
    key('ArrowUp');
    key('ArrowUp');
    expect(document.activeElement).toBe(q('[data-control="excluded-filter"]'));
    w.unmount();
  });

  it('Remove lifts the exclusion once, shows the row pending, and Undo restores its first time', async () => {
    const w = await openSheet();
    const remove = q('.excluded-row [data-action="excluded-remove"]');
    remove.click();
    remove.click();
    expect(bridge.held('set_folder_excluded')).toHaveLength(1);
    bridge.take('set_folder_excluded').resolve(null);
    excluded = excluded.slice(1);
    await flushPromises();
    expect(q('.excluded-row').classList.contains('pending')).toBe(true);
    expect(q('.excluded-row-status').textContent).toBe('Returns with next Rescan');
    expect(q('[data-part="excluded-footer"]').textContent).toBe('1 folder will return with the next Rescan');
    q('[data-action="excluded-undo"]').click();
    const undo = bridge.take('set_folder_excluded');
    expect(undo.args).toEqual({ path: '/lib/Drums/Old', excluded: true, excludedAt: 300 });
    undo.resolve(null);
    await flushPromises();
    expect(q('.excluded-row').classList.contains('pending')).toBe(false);
    w.unmount();
  });

  it('filters by parent words, says when nothing matches, and closes on entering compact mode', async () => {
    const w = await openSheet();
    const field = q<HTMLInputElement>('[data-control="excluded-filter"]');
    field.value = 'loops';
    field.dispatchEvent(new Event('input'));
    await nextTick();
    expect([...document.querySelectorAll('.excluded-row-name')].map((e) => e.textContent)).toEqual(['Spare']);
    expect(q('[data-part="excluded-sheet-count"]').textContent).toBe('1 of 3');
    field.value = ' nothing ';
    field.dispatchEvent(new Event('input'));
    await nextTick();
    expect(q('[data-part="excluded-no-match"]').textContent!.trim()).toBe('No folders match “nothing”');
    useLayoutStore().compactMode = true;
    await nextTick();
    expect(useFoldersStore().excludedFoldersSheetOpen).toBe(false);
    w.unmount();
  });

  it('with nothing excluded the filter rests and the focus starts on Done', async () => {
    excluded = [];
    const w = await openSheet();
    expect(q<HTMLInputElement>('[data-control="excluded-filter"]').disabled).toBe(true);
    expect(q('[data-part="excluded-empty"]').textContent).toContain('No excluded folders');
    expect(document.activeElement).toBe(q('[data-action="excluded-done"]'));
    w.unmount();
  });
});
