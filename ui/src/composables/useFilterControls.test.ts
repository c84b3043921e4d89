import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { defineComponent, h, nextTick } from 'vue';
import { flushPromises, mount } from '@vue/test-utils';
import type { FilterOptionsAnswer } from '../api/commandMap';
import { installFakeBridge, type FakeBridge } from '../testing/fakeBridge';
import { answerListFollowUps } from '../testing/fileRow';
import { useFilesStore } from '../stores/files';
import { useFilterControls } from './useFilterControls';
import { applyFilters } from '../testing/filterActions';
import * as sync from '../sync/library';

let bridge: FakeBridge;
const options: FilterOptionsAnswer = {
  categories: ['bd', 'none'],
  sampleRates: [44100],
  bitDepths: [16],
  channels: [1, 2],
  durationCounts: [1, 1, 0, 0, 0],
  sizeCounts: [2, 0, 0, 0],
  bpmValues: [90, 120],
  tags: [{ id: 4, name: 'kick', count: 2 }],
};

beforeEach(() => {
  localStorage.clear();
  const pinia = createPinia();
  setActivePinia(pinia);
  bridge = installFakeBridge();
  answerListFollowUps(bridge);
  bridge.answer('get_files', []);
});
const mounted: { unmount(): void }[] = [];
afterEach(() => {
  // A bar left mounted would keep answering dataVersion in the next test.
  for (const w of mounted.splice(0)) w.unmount();
  bridge.remove();
});

function controls() {
  let c!: ReturnType<typeof useFilterControls>;
  const wrapper = mount(
    defineComponent({
      setup() {
        c = useFilterControls();
        return () => h('div');
      },
    }),
  );
  // The options' first fetch, as the page's start-up sends it once the bar is up.
  void useFilesStore().fetchFilterOptions();
  mounted.push(wrapper);
  return { c, wrapper };
}

const listCalls = () => bridge.log.filter((x) => x.cmd === 'get_files');
const optionCalls = () => bridge.log.filter((x) => x.cmd === 'get_filter_options');

describe('filter options', () => {
  it('are asked for the scope and follow folder, search, view and library changes only', async () => {
    bridge.answer('get_filter_options', options);
    const { c } = controls();
    await flushPromises();
    expect(optionCalls()).toHaveLength(1);
    expect(optionCalls()[0].args).toEqual({ folderId: null, subdirPath: null, search: null, sidebarFilter: 'all' });
    expect(c.catOptions.value.map((o) => o.value)).toEqual(['', 'bd', 'none']);

    useFilesStore();
    applyFilters({ search: 'kick' });
    await flushPromises();
    expect(optionCalls()[optionCalls().length - 1].args).toMatchObject({ search: 'kick' });
    c.selectedCategory.value = 'bd';
    c.selectedChannels.value = '1';
    await flushPromises();
    expect(optionCalls()).toHaveLength(2);
    void sync.libraryChanged('stamp');
    await flushPromises();
    expect(optionCalls()).toHaveLength(3);
    applyFilters({ folderId: 3 });
    await flushPromises();
    expect(optionCalls()).toHaveLength(4);
  });

  it('take only the newest answer, and a failure empties every list', async () => {
    const { c } = controls();
    const first = bridge.take('get_filter_options');
    await sync.libraryChanged('stamp');
    await nextTick();
    const second = bridge.take('get_filter_options');
    second.resolve(options);
    await flushPromises();
    first.resolve({ ...options, categories: ['fx'] });
    await flushPromises();
    expect(c.catOptions.value.map((o) => o.value)).toEqual(['', 'bd', 'none']);
    expect(c.scopedBpmRange.value).toEqual([90, 120]);

    await sync.libraryChanged('stamp');
    await nextTick();
    bridge.take('get_filter_options').reject('locked');
    await flushPromises();
    expect(c.catOptions.value).toEqual([{ value: '', label: 'All' }]);
    expect(c.durOptions.value.map((o) => o.value)).toEqual(['all', 'custom']);
    expect(c.scopedBpmRange.value).toBeNull();
    expect(c.tagOptions.value).toEqual([]);
  });
});

describe('writing filters', () => {
  beforeEach(() => bridge.answer('get_filter_options', options));

  it('sets the store and reloads the list', async () => {
    const { c } = controls();
    const files = useFilesStore();
    // One change at a time: each reloads the list.
    for (const write of [
      () => (c.selectedCategory.value = 'bd'),
      () => (c.selectedSampleRate.value = '44100'),
      () => (c.selectedBitDepth.value = '16'),
      () => (c.selectedChannels.value = '2'),
      () => (c.selectedSize.value = 'lt100k'),
      () => (c.durationPreset.value = '1-3'),
      () => (c.selectedTagIds.value = [4, 4, 9]),
      () => (c.selectedTagMode.value = 'all'),
    ]) {
      write();
      await flushPromises();
    }
    expect(files.filters).toMatchObject({
      category: 'bd', sampleRate: 44100, bitDepth: 16, channels: 2, sizeMin: null, sizeMax: 102400,
      durationMin: 1, durationMax: 3, tagIds: [4, 9], tagMode: 'all',
    });
    expect(localStorage.getItem('tolvy_tag_mode')).toBe('all');
    expect(listCalls()).toHaveLength(8);
    expect(c.activeFilterCount.value).toBe(7);
    c.selectedCategory.value = '';
    expect(files.filters.category).toBeNull();
  });

  it('several changes in one tick reload the list once, with all of them', async () => {
    const { c } = controls();
    await flushPromises();
    const before = listCalls().length;
    c.selectedCategory.value = 'bd';
    c.selectedChannels.value = '2';
    c.resetBpm();
    c.bpmMinInput.value = '90';
    c.bpmMaxInput.value = '100';
    c.applyBpmRange();
    await flushPromises();
    expect(listCalls().slice(before).map((x) => x.args.filters)).toEqual([
      expect.objectContaining({ category: 'bd', channels: 2, bpmMin: 90, bpmMax: 100 }),
    ]);
  });

  it('"Custom…" changes nothing; its range stays custom even when it equals a preset', async () => {
    const { c } = controls();
    const files = useFilesStore();
    c.durationPreset.value = 'custom';
    await flushPromises();
    expect(listCalls()).toHaveLength(0);
    expect(c.durationLabel.value).toBe('Custom…');
    c.customMin.value = '5';
    c.customMax.value = '5';
    c.applyCustomDuration();
    expect(c.customError.value).toBe(true);
    await flushPromises();
    expect(listCalls()).toHaveLength(0);
    c.customMin.value = '1';
    c.customMax.value = '3';
    c.applyCustomDuration();
    await flushPromises();
    expect(c.customError.value).toBe(false);
    expect([files.filters.durationMin, files.filters.durationMax]).toEqual([1, 3]);
    expect(c.durationPreset.value).toBe('custom');
    expect(c.durationLabel.value).toBe('Custom…');
    c.durationPreset.value = '1-3';
    expect(c.durationPreset.value).toBe('1-3');
    expect(c.durationLabel.value).toBe('1–3s');
  });

  it('OK with both custom fields empty clears the length filter', async () => {
    const { c } = controls();
    const files = useFilesStore();
    c.durationPreset.value = 'lt1';
    c.durationPreset.value = 'custom';
    c.applyCustomDuration();
    expect([files.filters.durationMin, files.filters.durationMax]).toEqual([null, null]);
    expect(c.durationPreset.value).toBe('custom');
  });

  it('custom mode ends when the length is set elsewhere to a preset', async () => {
    const { c } = controls();
    useFilesStore();
    c.durationPreset.value = 'custom';
    applyFilters({ durationMin: 10, durationMax: 30 });
    expect(c.durationPreset.value).toBe('10-30');
  });

  it('exact tempos and a tempo range exclude each other', async () => {
    const { c } = controls();
    const files = useFilesStore();
    c.bpmMinInput.value = '120';
    c.bpmMaxInput.value = '120';
    c.applyBpmRange();
    expect([files.filters.bpmMin, files.filters.bpmMax]).toEqual([120, 120]);
    expect(c.bpmLabel.value).toBe('120');
    c.selectedBpmValues.value = [128, 90, 90];
    expect(files.filters).toMatchObject({ bpmMin: null, bpmMax: null, bpmIn: [90, 128] });
    expect([c.bpmMinInput.value, c.bpmMaxInput.value]).toEqual(['', '']);
    c.bpmMinInput.value = '130';
    c.bpmMaxInput.value = '100';
    c.applyBpmRange();
    expect(c.bpmError.value).toBe(true);
    expect(files.filters.bpmIn).toEqual([90, 128]);
    c.bpmMaxInput.value = '140';
    c.applyBpmRange();
    expect(files.filters).toMatchObject({ bpmMin: 130, bpmMax: 140, bpmIn: [] });
    const before = listCalls().length;
    c.resetBpm();
    c.resetBpm();
    await flushPromises();
    expect(listCalls().length).toBe(before + 1);
  });

  it('"Reset all" keeps the search, tag mode and folder', async () => {
    const { c } = controls();
    const files = useFilesStore();
    applyFilters({ search: 'kick', folderId: 2 });
    c.selectedTagMode.value = 'all';
    expect(c.activeFilterCount.value).toBe(0);
    expect(c.isFiltered.value).toBe(true);
    c.selectedCategory.value = 'bd';
    c.selectedTagIds.value = [4];
    c.resetAllFilters();
    expect(files.filters).toMatchObject({ category: null, tagIds: [], search: 'kick', folderId: 2, tagMode: 'all' });
    expect(c.activeFilterCount.value).toBe(0);
  });

  it('keeps a chosen value that left the scope on offer', async () => {
    const { c } = controls();
    await flushPromises();
    c.selectedSampleRate.value = '96000';
    c.selectedTagIds.value = [4];
    bridge.answer('get_filter_options', { ...options, sampleRates: [], tags: [] });
    void sync.libraryChanged('stamp');
    await flushPromises();
    expect(c.srOptions.value.map((o) => o.label)).toEqual(['All', '96.0']);
    expect(c.srLabel.value).toBe('96.0');
    expect(c.tagOptions.value).toEqual([{ id: 4, name: 'kick', count: 0 }]);
  });
});
