import { describe, expect, it } from 'vitest';
import type { FilterOptions } from '../api/records';
import {
  bitDepthFilterOptions,
  bpmLabel,
  bpmValueOptions,
  categoryFilterOptions,
  channelFilterOptions,
  checkBpmRange,
  checkDurationRange,
  countActiveFilters,
  durationPillOptions,
  rangeOptionFor,
  rangeOptions,
  sampleRateFilterOptions,
  sizePillOptions,
  tagFilterOptions,
  toolbarCompactLayout,
  type FilterGroups,
} from './filterOptions';

// A scope as get_filter_options answers it.
const canned: FilterOptions = {
  categories: ['bd', 'fx', 'none', 'sd', 'weird'],
  sampleRates: [48000, 96000],
  bitDepths: [8, 16, 24],
  channels: [1, 2, 4, 6],
  durationCounts: [3, 0, 2, 0, 1],
  sizeCounts: [5, 1, 0, 0],
  bpmValues: [90, 120, 128.5],
  tags: [
    { id: 7, name: 'kick', count: 4 },
    { id: 3, name: 'dark', count: 2 },
  ],
};

const values = (opts: { value: string }[]) => opts.map((o) => o.value);
const labels = (opts: { label: string }[]) => opts.map((o) => o.label);

describe('pill options from the scope', () => {
  it('categories: table order and labels, unknown codes left out, the current one kept', () => {
    expect(categoryFilterOptions(canned.categories, null)).toEqual([
      { value: '', label: 'All' },
      { value: 'bd', label: 'Bass Drum' },
      { value: 'sd', label: 'Snare Drum' },
      { value: 'fx', label: 'FX' },
      { value: 'none', label: 'No category' },
    ]);
    expect(values(categoryFilterOptions(canned.categories, 'pad'))).toEqual(['', 'bd', 'sd', 'pad', 'fx', 'none']);
  });

  it('length: presets with files, "Custom…" always, the current range kept', () => {
    expect(labels(rangeOptions(durationPillOptions, canned.durationCounts, null, null))).toEqual([
      'All', '< 1s', '3–10s', '≥ 30s', 'Custom…',
    ]);
    expect(values(rangeOptions(durationPillOptions, canned.durationCounts, 1, 3))).toEqual([
      'all', 'lt1', '1-3', '3-10', 'gt30', 'custom',
    ]);
  });

  it('size: presets with files and the current range', () => {
    expect(labels(rangeOptions(sizePillOptions, canned.sizeCounts, null, null))).toEqual([
      'All', '< 100 KB', '100 KB–1 MB',
    ]);
    expect(values(rangeOptions(sizePillOptions, canned.sizeCounts, 10485760, null))).toEqual([
      'all', 'lt100k', '100k-1m', 'gt10m',
    ]);
  });

  it('channels: only mono and stereo, each when present or chosen', () => {
    expect(channelFilterOptions(canned.channels, null)).toEqual([
      { value: '', label: 'All' },
      { value: '1', label: 'Mono' },
      { value: '2', label: 'Stereo' },
    ]);
    expect(labels(channelFilterOptions([4, 6], null))).toEqual(['All']);
    expect(labels(channelFilterOptions([4, 6], 2))).toEqual(['All', 'Stereo']);
  });

  it('bit depths: 16, 24 and 32 only', () => {
    expect(values(bitDepthFilterOptions(canned.bitDepths, null))).toEqual(['', '16', '24']);
    expect(values(bitDepthFilterOptions(canned.bitDepths, 32))).toEqual(['', '16', '24', '32']);
  });

  it('sample rates: ascending in kilohertz, the current one kept', () => {
    expect(sampleRateFilterOptions(canned.sampleRates, 44100)).toEqual([
      { value: '', label: 'All' },
      { value: '44100', label: '44.1' },
      { value: '48000', label: '48.0' },
      { value: '96000', label: '96.0' },
    ]);
    expect(values(sampleRateFilterOptions(canned.sampleRates, 48000))).toEqual(['', '48000', '96000']);
  });

  it('tempos: the scope and the chosen ones, ascending, once', () => {
    expect(bpmValueOptions(canned.bpmValues, [120, 100])).toEqual([90, 100, 120, 128.5]);
  });

  it('tags: the scope in answer order, then chosen tags gone from it with count 0', () => {
    const remembered = new Map([
      [5, { id: 5, name: 'old', count: 9 }],
      [7, { id: 7, name: 'kick', count: 4 }],
    ]);
    expect(tagFilterOptions(canned.tags, [5, 7], remembered)).toEqual([
      { id: 7, name: 'kick', count: 4 },
      { id: 3, name: 'dark', count: 2 },
      { id: 5, name: 'old', count: 0 },
    ]);
  });

  it('an empty answer offers only "All" (and "Custom…" for the length)', () => {
    expect(labels(rangeOptions(durationPillOptions, [0, 0, 0, 0, 0], null, null))).toEqual(['All', 'Custom…']);
    expect(labels(rangeOptions(sizePillOptions, [], null, null))).toEqual(['All']);
    expect(labels(categoryFilterOptions([], null))).toEqual(['All']);
  });

  it('a range matches a preset only with both bounds equal', () => {
    expect(rangeOptionFor(durationPillOptions, 1, 3)?.value).toBe('1-3');
    expect(rangeOptionFor(durationPillOptions, 1, null)).toBeUndefined();
    expect(rangeOptionFor(durationPillOptions, null, null)?.value).toBe('all');
  });
});

describe('custom ranges', () => {
  it.each([
    ['both bounds', '1', '3', { ok: true, min: 1, max: 3 }, { ok: true, min: 1, max: 3 }],
    ['equal bounds', '5', '5', { ok: false }, { ok: true, min: 5, max: 5 }],
    ['reversed bounds', '10', '2', { ok: false }, { ok: false }],
    ['only a minimum', '2.5', '', { ok: true, min: 2.5, max: null }, { ok: true, min: 2.5, max: null }],
    ['only a maximum', '', '7', { ok: true, min: null, max: 7 }, { ok: true, min: null, max: 7 }],
    ['both empty clear the range', '', '', { ok: true, min: null, max: null }, { ok: true, min: null, max: null }],
    ['blanks are no bound', '  ', ' 4 ', { ok: true, min: null, max: 4 }, { ok: true, min: null, max: 4 }],
    ['not a number is no bound', 'abc', '4', { ok: true, min: null, max: 4 }, { ok: true, min: null, max: 4 }],
    ['zero is a bound', '0', '0', { ok: false }, { ok: true, min: 0, max: 0 }],
    ['numbers from a number field', 3, 1, { ok: false }, { ok: false }],
  ] as const)('%s', (_name, min, max, duration, bpm) => {
    expect(checkDurationRange(min, max)).toEqual(duration);
    expect(checkBpmRange(min, max)).toEqual(bpm);
  });
});

describe('bpmLabel', () => {
  it.each([
    ['nothing', [], null, null, 'All'],
    ['one exact tempo', [120], null, null, '120'],
    ['two exact tempos ascending', [120, 90], null, null, '90, 120'],
    ['three exact tempos', [128, 90, 120], null, null, '90 +2'],
    ['a range', [], 90, 128.5, '90–128.5'],
    ['one tempo as a range', [], 120, 120, '120'],
    ['only a minimum', [], 90, null, 'from 90'],
    ['only a maximum', [], null, 140, 'to 140'],
  ] as const)('%s', (_name, bpmIn, min, max, expected) => {
    expect(bpmLabel([...bpmIn], min, max)).toBe(expected);
  });
});

describe('countActiveFilters', () => {
  const none: FilterGroups = {
    category: null, durationMin: null, durationMax: null, bpmMin: null, bpmMax: null, bpmIn: [],
    sizeMin: null, sizeMax: null, channels: null, bitDepth: null, sampleRate: null, tagIds: [],
  };
  it.each([
    ['nothing', {}, 0],
    ['a category', { category: 'bd' }, 1],
    ['both length bounds count once', { durationMin: 1, durationMax: 3 }, 1],
    ['a tempo range and exact tempos count once', { bpmMin: 90, bpmIn: [120] }, 1],
    ['only a size maximum', { sizeMax: 102400 }, 1],
    ['a zero is set', { channels: 0 }, 1],
    ['all eight', {
      category: 'bd', durationMax: 1, bpmIn: [90], sizeMin: 1, channels: 2, bitDepth: 24, sampleRate: 48000, tagIds: [1, 2],
    }, 8],
  ] as const)('%s', (_name, set, expected) => {
    expect(countActiveFilters({ ...none, ...set })).toBe(expected);
  });
});

describe('toolbarCompactLayout', () => {
  it.each([
    [0, false, false, false, false],
    [1000, false, false, false, false],
    [441, false, false, false, false],
    [440, true, false, false, false],
    [321, true, false, false, false],
    [320, true, true, false, false],
    [300, true, true, false, false],
    [251, true, true, false, false],
    [250, true, true, true, true],
    [240, true, true, true, true],
  ])('at %i px', (width, filtersCollapsed, searchHidden, filtersMenuHidden, toolbarHidden) => {
    expect(toolbarCompactLayout(width)).toEqual({ filtersCollapsed, searchHidden, filtersMenuHidden, toolbarHidden });
  });
});
