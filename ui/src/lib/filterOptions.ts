// The filter bar's arithmetic: the length and size presets, the option lists
// of every pill built from the scope's facets and the current filter, the
// pills' labels, the custom ranges' validation, the count of active filter
// groups and the compact toolbar's folding widths. Pure functions.
import type { TagCount } from '../api/records';
import { categoryOptions } from './categories';
import { formatKhz, formatPlainNumber } from './format';

export interface RangeBin {
  binLabel: string;
  preset: string;
  pillLabel: string;
  min: number | null;
  max: number | null;
}

export const durationBins: readonly RangeBin[] = Object.freeze([
  { binLabel: '< 1 s', preset: 'lt1', pillLabel: '< 1s', min: null, max: 1 },
  { binLabel: '1–3 s', preset: '1-3', pillLabel: '1–3s', min: 1, max: 3 },
  { binLabel: '3–10 s', preset: '3-10', pillLabel: '3–10s', min: 3, max: 10 },
  { binLabel: '10–30 s', preset: '10-30', pillLabel: '10–30s', min: 10, max: 30 },
  { binLabel: '≥ 30 s', preset: 'gt30', pillLabel: '≥ 30s', min: 30, max: null },
]);

export const sizeBins: readonly RangeBin[] = Object.freeze([
  { binLabel: '< 100 KB', preset: 'lt100k', pillLabel: '< 100 KB', min: null, max: 102400 },
  { binLabel: '100 KB–1 MB', preset: '100k-1m', pillLabel: '100 KB–1 MB', min: 102400, max: 1048576 },
  { binLabel: '1–10 MB', preset: '1m-10m', pillLabel: '1–10 MB', min: 1048576, max: 10485760 },
  { binLabel: '≥ 10 MB', preset: 'gt10m', pillLabel: '≥ 10 MB', min: 10485760, max: null },
]);

export interface RangeOption {
  label: string;
  value: string;
  min: number | null;
  max: number | null;
}

export interface Option {
  value: string;
  label: string;
}

const ALL_RANGE: RangeOption = { label: 'All', value: 'all', min: null, max: null };
export const CUSTOM = 'custom';

const fromBins = (bins: readonly RangeBin[]): RangeOption[] =>
  bins.map((b) => ({ label: b.pillLabel, value: b.preset, min: b.min, max: b.max }));

export const durationPillOptions: readonly RangeOption[] = Object.freeze([
  ALL_RANGE,
  ...fromBins(durationBins),
  { label: 'Custom…', value: CUSTOM, min: null, max: null },
]);
export const sizePillOptions: readonly RangeOption[] = Object.freeze([ALL_RANGE, ...fromBins(sizeBins)]);

/** The non-custom option whose bounds are exactly these, if any. */
export function rangeOptionFor(
  options: readonly RangeOption[],
  min: number | null,
  max: number | null,
): RangeOption | undefined {
  return options.find((o) => o.value !== CUSTOM && o.min === min && o.max === max);
}

/**
 * A range pill's list: "All", "Custom…" when the pill has it, the option of
 * the current range, and every preset that holds files in the scope.
 */
export function rangeOptions(
  options: readonly RangeOption[],
  counts: readonly number[],
  min: number | null,
  max: number | null,
): RangeOption[] {
  const current = rangeOptionFor(options, min, max);
  return options.filter((o, i) => {
    if (o.value === 'all' || o.value === CUSTOM || o === current) return true;
    return (counts[i - 1] ?? 0) > 0;
  });
}

const ALL: Option = { value: '', label: 'All' };

export function categoryFilterOptions(scoped: readonly string[], current: string | null): Option[] {
  const offered = new Set(scoped);
  if (current !== null) offered.add(current);
  return [ALL, ...categoryOptions.filter((o) => offered.has(o.value))];
}

export function channelFilterOptions(scoped: readonly number[], current: number | null): Option[] {
  const has = (n: number) => scoped.includes(n) || current === n;
  return [
    ALL,
    ...(has(1) ? [{ value: '1', label: 'Mono' }] : []),
    ...(has(2) ? [{ value: '2', label: 'Stereo' }] : []),
  ];
}

export function bitDepthFilterOptions(scoped: readonly number[], current: number | null): Option[] {
  return [
    ALL,
    ...[16, 24, 32].filter((d) => scoped.includes(d) || current === d).map((d) => ({ value: String(d), label: String(d) })),
  ];
}

export function sampleRateFilterOptions(scoped: readonly number[], current: number | null): Option[] {
  const rates = [...new Set(current === null ? scoped : [...scoped, current])].sort((a, b) => a - b);
  return [ALL, ...rates.map((r) => ({ value: String(r), label: formatKhz(r) }))];
}

/** Ascending, without repeats: the scope's tempos and the chosen ones. */
export function bpmValueOptions(scoped: readonly number[], chosen: readonly number[]): number[] {
  return [...new Set([...scoped, ...chosen])].sort((a, b) => a - b);
}

/** The scope's tags in answer order, then chosen tags gone from the scope, with count 0. */
export function tagFilterOptions(
  scoped: readonly TagCount[],
  chosen: readonly number[],
  remembered: ReadonlyMap<number, TagCount>,
): TagCount[] {
  const listed = new Set(scoped.map((t) => t.id));
  const gone = chosen
    .filter((id) => !listed.has(id) && remembered.has(id))
    .map((id) => ({ ...(remembered.get(id) as TagCount), count: 0 }));
  return [...scoped, ...gone];
}

/** A typed bound: empty or not a finite number is no bound. */
export function readBound(text: string | number | null | undefined): number | null {
  if (text === null || text === undefined) return null;
  if (typeof text === 'number') return Number.isFinite(text) ? text : null;
  if (text.trim() === '') return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

export type RangeCheck = { ok: true; min: number | null; max: number | null } | { ok: false };

/** The custom length range: refused when both bounds exist and min ≥ max. */
export function checkDurationRange(minText: string | number, maxText: string | number): RangeCheck {
  const min = readBound(minText);
  const max = readBound(maxText);
  if (min !== null && max !== null && min >= max) return { ok: false };
  return { ok: true, min, max };
}

/** The tempo range: equal bounds are one tempo; refused only when min > max. */
export function checkBpmRange(minText: string | number, maxText: string | number): RangeCheck {
  const min = readBound(minText);
  const max = readBound(maxText);
  if (min !== null && max !== null && min > max) return { ok: false };
  return { ok: true, min, max };
}

export function bpmLabel(bpmIn: readonly number[], min: number | null, max: number | null): string {
  if (bpmIn.length > 0) {
    const sorted = [...bpmIn].sort((a, b) => a - b).map(formatPlainNumber);
    return sorted.length <= 2 ? sorted.join(', ') : `${sorted[0]} +${sorted.length - 1}`;
  }
  if (min === null && max === null) return 'All';
  if (min !== null && max !== null) return min === max ? formatPlainNumber(min) : `${formatPlainNumber(min)}–${formatPlainNumber(max)}`;
  return min !== null ? `from ${formatPlainNumber(min)}` : `to ${formatPlainNumber(max)}`;
}

export interface FilterGroups {
  category: string | null;
  durationMin: number | null;
  durationMax: number | null;
  bpmMin: number | null;
  bpmMax: number | null;
  bpmIn: readonly number[];
  sizeMin: number | null;
  sizeMax: number | null;
  channels: number | null;
  bitDepth: number | null;
  sampleRate: number | null;
  tagIds: readonly number[];
}

/** How many of the eight filter groups are set (search, tag mode and views do not count). */
export function countActiveFilters(f: FilterGroups): number {
  return [
    f.category !== null,
    f.durationMin !== null || f.durationMax !== null,
    f.bpmMin !== null || f.bpmMax !== null || f.bpmIn.length > 0,
    f.sizeMin !== null || f.sizeMax !== null,
    f.channels !== null,
    f.bitDepth !== null,
    f.sampleRate !== null,
    f.tagIds.length > 0,
  ].filter(Boolean).length;
}

export interface CompactToolbarLayout {
  filtersCollapsed: boolean;
  searchHidden: boolean;
  filtersMenuHidden: boolean;
  toolbarHidden: boolean;
}

/** Folding of the compact toolbar by its width (0 outside compact mode: nothing folds). */
export function toolbarCompactLayout(width: number): CompactToolbarLayout {
  const filtersCollapsed = width > 0 && width <= 440;
  const searchHidden = width > 0 && width <= 320;
  const filtersMenuHidden = width > 0 && width <= 250;
  return { filtersCollapsed, searchHidden, filtersMenuHidden, toolbarHidden: searchHidden && filtersMenuHidden };
}
