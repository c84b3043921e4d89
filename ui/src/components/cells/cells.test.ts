import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import type { FakeBridge } from '../../testing/fakeBridge';
import { fileRow, freshPage, listRows } from '../../testing/fileRow';
import type { FileDto } from '../../api/records';
import { vHint } from '../../directives/hint';
import { useToastStore } from '../../stores/toast';
import { usePopoverSignals } from '../../composables/usePopoverSignals';
import BpmCell from './BpmCell.vue';
import CatChip from './CatChip.vue';
import CategoryPicker from './CategoryPicker.vue';
import FileListWaveform from '../filelist/FileListWaveform.vue';
import { useSelectionStore } from '../../stores/selection';

let bridge: FakeBridge;
const global = { directives: { hint: vHint } };

beforeEach(() => {
  bridge = freshPage();
});
afterEach(() => bridge.remove());

const listed = (rows: FileDto[]) => listRows(bridge, rows);

describe('CatChip', () => {
  it.each([
    ['bd', false, 'BD', true],
    ['weird', false, 'WEIRD', false],
    ['none', false, null, false],
    ['none', true, '—', false],
    [null, true, '—', false],
  ] as const)('%s (showEmpty %s)', (category, showEmpty, text, coloured) => {
    const chip = mount(CatChip, { props: { category, showEmpty } });
    if (text === null) {
      expect(chip.find('.cat-chip').exists()).toBe(false);
      return;
    }
    expect(chip.get('.cat-chip').text()).toBe(text);
    expect(chip.get('.cat-chip').attributes('style') !== undefined).toBe(coloured);
  });
});

describe('CategoryPicker', () => {
  it('counts the selection in its tooltip and sets all selected rows at once', async () => {
    const files = await listed([fileRow(1), fileRow(2), fileRow(3), fileRow(4)]);
    useSelectionStore().selectFile(0);
    useSelectionStore().selectFile(2, { shiftKey: true });
    const cell = mount(CategoryPicker, { props: { fileId: 2, category: 'none', missing: false }, global, attachTo: document.body });
    expect(cell.get('[data-cell="category"]').attributes('title')).toBe('Set category for 3 files');
    await cell.get('[data-cell="category"]').trigger('click');
    const entries = [...document.querySelectorAll<HTMLButtonElement>('[data-panel="category-picker"] button')];
    expect(entries.map((b) => b.dataset.value)).toHaveLength(23);
    entries.find((b) => b.textContent?.includes('Pad'))!.click();
    await flushPromises();
    expect(document.querySelector('[data-panel="category-picker"]')).toBeNull();
    expect(bridge.take('update_categories').args).toEqual({ ids: [1, 2, 3], category: 'pad' });
    expect(files.files.map((f) => f.category)).toEqual(['pad', 'pad', 'pad', 'none']);
    cell.unmount();
  });

  it('sets one row when it is not part of a larger selection', async () => {
    await listed([fileRow(1), fileRow(2)]);
    const cell = mount(CategoryPicker, { props: { fileId: 2, category: 'bd', missing: false }, global, attachTo: document.body });
    expect(cell.get('[data-cell="category"]').attributes('title')).toBe('Set category');
    await cell.get('[data-cell="category"]').trigger('click');
    expect(document.querySelector('[data-panel="category-picker"] .current')?.getAttribute('data-value')).toBe('bd');
    document.querySelector<HTMLButtonElement>('[data-panel="category-picker"] [data-value="sd"]')!.click();
    expect(bridge.take('update_category').args).toEqual({ id: 2, category: 'sd' });
    cell.unmount();
  });

  it('on a missing file opens nothing and lets the click reach the row', async () => {
    const row = vi.fn();
    const host = mount(
      { components: { CategoryPicker }, template: '<div @click="row"><CategoryPicker :file-id="1" category="bd" :missing="true" /></div>', methods: { row } },
      { global, attachTo: document.body },
    );
    expect(host.get('[data-cell="category"]').attributes('title')).toBe('Missing file — its category stays as it is');
    await host.get('[data-cell="category"]').trigger('click');
    expect(row).toHaveBeenCalledTimes(1);
    expect(document.querySelector('[data-panel="category-picker"]')).toBeNull();
    host.unmount();
  });

  it('closes on a press outside and when another popover opens', async () => {
    await listed([fileRow(1)]);
    const cell = mount(CategoryPicker, { props: { fileId: 1, category: 'none', missing: false }, global, attachTo: document.body });
    await cell.get('[data-cell="category"]').trigger('click');
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    await flushPromises();
    expect(document.querySelector('[data-panel="category-picker"]')).toBeNull();
    await cell.get('[data-cell="category"]').trigger('click');
    usePopoverSignals().closeAllCategoryPickers();
    await flushPromises();
    expect(document.querySelector('[data-panel="category-picker"]')).toBeNull();
    cell.unmount();
  });
});

describe('BpmCell', () => {
  async function editing(over: Partial<{ bpm: number | null; missing: boolean; editable: boolean }> = {}) {
    await listed([fileRow(1, { bpm: 128, bpmSource: 'path' })]);
    const cell = mount(BpmCell, {
      props: { fileId: 1, bpm: 128, bpmSource: 'path', missing: false, editable: true, ...over },
      global,
      attachTo: document.body,
    });
    await cell.get('[data-cell="bpm"]').trigger('dblclick');
    return cell;
  }

  it('saves 120,5 as 120.5 on Enter, once, and the double click never reaches the row', async () => {
    const cell = await editing();
    const input = cell.get('input');
    expect((input.element as HTMLInputElement).value).toBe('128');
    await input.setValue('120,5');
    await input.trigger('keydown', { key: 'Enter' });
    await input.trigger('blur');
    expect(bridge.held('set_manual_bpm').map((c) => c.args)).toEqual([{ id: 1, bpm: 120.5 }]);
    expect(cell.find('input').exists()).toBe(false);
    cell.unmount();
  });

  it.each([['1e2'], ['-90'], ['abc'], ['19.94'], ['400.05']])('saves nothing for %s', async (text) => {
    const cell = await editing();
    await cell.get('input').setValue(text);
    await cell.get('input').trigger('blur');
    expect(bridge.held('set_manual_bpm')).toEqual([]);
    cell.unmount();
  });

  it('an emptied field removes the tempo; Escape then blur saves nothing', async () => {
    let cell = await editing();
    await cell.get('input').setValue('  ');
    await cell.get('input').trigger('keydown', { key: 'Enter' });
    expect(bridge.take('set_manual_bpm').args).toEqual({ id: 1, bpm: null });
    cell.unmount();
    cell = mount(BpmCell, { props: { fileId: 1, bpm: 128, bpmSource: 'path', missing: false, editable: true }, global, attachTo: document.body });
    await cell.get('[data-cell="bpm"]').trigger('dblclick');
    await cell.get('input').setValue('99');
    await cell.get('input').trigger('keydown', { key: 'Escape' });
    expect(cell.find('input').exists()).toBe(false);
    expect(bridge.held('set_manual_bpm')).toEqual([]);
    cell.unmount();
  });

  it('shows the core error when the save fails', async () => {
    const cell = await editing();
    await cell.get('input').setValue('140');
    await cell.get('input').trigger('keydown', { key: 'Enter' });
    bridge.take('set_manual_bpm').reject('BPM must be between 20 and 400');
    await flushPromises();
    expect(useToastStore().message).toBe('Could not set the tempo: BPM must be between 20 and 400');
    cell.unmount();
  });

  it('does not edit a missing or a read-only row; estimated tempos are dimmed', async () => {
    for (const over of [{ missing: true }, { editable: false }]) {
      const cell = await editing(over);
      expect(cell.find('input').exists()).toBe(false);
      cell.unmount();
    }
    const missing = mount(BpmCell, { props: { fileId: 1, bpm: null, bpmSource: null, missing: true, editable: true }, global });
    expect(missing.text()).toBe('—');
    expect(missing.get('[data-cell="bpm"]').attributes('title')).toBe('Missing file — its tempo stays as it is');
    const audio = mount(BpmCell, { props: { fileId: 1, bpm: 97.5, bpmSource: 'audio', missing: false, editable: false }, global });
    expect(audio.get('[data-cell="bpm"]').classes()).toContain('estimated');
    expect(audio.get('[data-cell="bpm"]').attributes('title')).toBeUndefined();
  });
});

describe('the mini waveform of a row', () => {
  it('draws one bar per peak in one fill, copies it onto the row, and clears when the peaks go', async () => {
    const rects: number[][] = [];
    let clears = 0;
    let fills = 0;
    let copies = 0;
    const ctx = {
      setTransform: () => {},
      clearRect: () => (clears += 1),
      beginPath: () => rects.splice(0),
      rect: (...a: number[]) => rects.push(a),
      fill: () => (fills += 1),
      drawImage: () => (copies += 1),
      fillStyle: '',
    };
    const getContext = vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(ctx as never);
    const offscreen = globalThis.OffscreenCanvas;
    // The list's image cache draws on a canvas of its own here.
    (globalThis as { OffscreenCanvas?: unknown }).OffscreenCanvas = undefined;
    try {
      // An id no other test draws, so the page-wide image cache has none for it.
      const wave = mount(FileListWaveform, { props: { fileId: 9_000_001, peaks: [] } });
      // A fresh canvas is already blank: no context is taken for it.
      expect(getContext).not.toHaveBeenCalled();
      await wave.setProps({ peaks: [0.5, 1, 0, 0.25] });
      expect(rects).toEqual([
        [0, 6, 29, 12],
        [30, 0, 29, 24],
        [60, 12, 29, 0],
        [90, 9, 29, 6],
      ]);
      expect([ctx.fillStyle, fills, copies]).toEqual(['#5b8df6', 1, 1]);
      const clearedBefore = clears;
      await wave.setProps({ peaks: [] });
      expect([fills, copies, clears - clearedBefore]).toEqual([1, 1, 1]);
    } finally {
      (globalThis as { OffscreenCanvas?: unknown }).OffscreenCanvas = offscreen;
    }
  });
});
