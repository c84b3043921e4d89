// The collection statistics as filter switches: which legend rows stand for a
// filter value, how a click sets or clears it (Shift keeps the other
// sections), the colours of the bars, and the rows a section shows. Pure
// functions over the files store's filter record.
import type { CollectionStats, StatItem } from '../api/records';
import { categoryColors, categoryLabel, sortByCategoryOrder } from './categories';
import { durationBins, sizeBins } from './filterOptions';

/** The filter fields the statistics can set. */
export interface StatFilterFields {
  durationMin: number | null;
  durationMax: number | null;
  sizeMin: number | null;
  sizeMax: number | null;
  bitDepth: number | null;
  channels: number | null;
  sampleRate: number | null;
  category: string | null;
}

export type StatsSection = 'duration' | 'bitDepth' | 'channels' | 'sampleRate' | 'size' | 'categories';
type Range = readonly [number | null, number | null];

interface Mapper<V> {
  valueFor(item: StatItem): V | null;
  isActive(f: StatFilterFields, value: V): boolean;
  setField(f: StatFilterFields, value: V): void;
  clearField(f: StatFilterFields): void;
}

function rangeMapper(
  bins: readonly { binLabel: string; min: number | null; max: number | null }[],
  minKey: 'durationMin' | 'sizeMin',
  maxKey: 'durationMax' | 'sizeMax',
): Mapper<Range> {
  return {
    valueFor: (item) => {
      const bin = bins.find((b) => b.binLabel === item.label);
      return bin ? [bin.min, bin.max] : null;
    },
    isActive: (f, [min, max]) => f[minKey] === min && f[maxKey] === max,
    setField: (f, [min, max]) => {
      f[minKey] = min;
      f[maxKey] = max;
    },
    clearField: (f) => {
      f[minKey] = null;
      f[maxKey] = null;
    },
  };
}

function fieldMapper<K extends 'bitDepth' | 'channels' | 'sampleRate' | 'category'>(
  key: K,
  valueFor: (item: StatItem) => StatFilterFields[K] | null,
): Mapper<NonNullable<StatFilterFields[K]>> {
  return {
    valueFor: (item) => valueFor(item) as NonNullable<StatFilterFields[K]> | null,
    isActive: (f, value) => f[key] === value,
    setField: (f, value) => {
      f[key] = value;
    },
    clearField: (f) => {
      f[key] = null;
    },
  };
}

export const sampleRateByLabel: Readonly<Record<string, number>> = Object.freeze({
  '192 kHz': 192000,
  '96 kHz': 96000,
  '48 kHz': 48000,
  '44.1 kHz': 44100,
});

export const statsFilterMappers: { readonly [S in StatsSection]: Mapper<never> } = {
  duration: rangeMapper(durationBins, 'durationMin', 'durationMax'),
  size: rangeMapper(sizeBins, 'sizeMin', 'sizeMax'),
  bitDepth: fieldMapper('bitDepth', (item) => {
    const m = /^(\d+)-bit$/.exec(item.label);
    const n = m ? Number(m[1]) : NaN;
    return n === 16 || n === 24 || n === 32 ? n : null;
  }),
  channels: fieldMapper('channels', (item) => (item.label === 'Mono' ? 1 : item.label === 'Stereo' ? 2 : null)),
  sampleRate: fieldMapper('sampleRate', (item) => sampleRateByLabel[item.label] ?? null),
  categories: fieldMapper('category', (item) => item.label),
} as unknown as { readonly [S in StatsSection]: Mapper<never> };

const mapperOf = (section: StatsSection) => statsFilterMappers[section] as unknown as Mapper<unknown>;

export function hasStatFilters(f: StatFilterFields): boolean {
  return (
    f.durationMin !== null ||
    f.durationMax !== null ||
    f.sizeMin !== null ||
    f.sizeMax !== null ||
    f.bitDepth !== null ||
    f.channels !== null ||
    f.sampleRate !== null ||
    f.category !== null
  );
}

export function clearStatFilters(f: StatFilterFields): void {
  f.durationMin = null;
  f.durationMax = null;
  f.sizeMin = null;
  f.sizeMax = null;
  f.bitDepth = null;
  f.channels = null;
  f.sampleRate = null;
  f.category = null;
}

export function isStatRowActive(f: StatFilterFields, section: StatsSection, item: StatItem): boolean {
  const mapper = mapperOf(section);
  const value = mapper.valueFor(item);
  return value !== null && mapper.isActive(f, value);
}

/**
 * A click on a legend row: an active row clears its section; another row,
 * without Shift, replaces every statistics filter, with Shift only its own
 * section's. True when the filter changed (the list must reload).
 */
export function applyStatFilter(f: StatFilterFields, section: StatsSection, item: StatItem, shift: boolean): boolean {
  const mapper = mapperOf(section);
  const value = mapper.valueFor(item);
  if (value === null) return false;
  if (mapper.isActive(f, value)) {
    mapper.clearField(f);
    return true;
  }
  if (!shift) clearStatFilters(f);
  mapper.setField(f, value);
  return true;
}

export const statsPalettes: { readonly [S in Exclude<StatsSection, 'categories'>]: readonly string[] } = Object.freeze({
  duration: ['#0a84ff', '#34c759', '#ff9f0a', '#ff453a', '#bf5af2'],
  bitDepth: ['#0a84ff', '#5e5ce6', '#bf5af2', '#ff9f0a', '#ff453a', '#636366'],
  channels: ['#0a84ff', '#34c759', '#ff9f0a', '#ff453a'],
  sampleRate: ['#0a84ff', '#5e5ce6', '#bf5af2', '#ff9f0a', '#636366', '#ff453a'],
  size: ['#0a84ff', '#34c759', '#ff9f0a', '#ff453a'],
});
const FALLBACK_COLOUR = '#888';

export interface StatRow {
  item: StatItem;
  label: string;
  count: number;
  color: string;
  clickable: boolean;
  active: boolean;
  title: string | undefined;
}

export interface StatSectionView {
  section: StatsSection;
  title: string;
  rows: StatRow[];
}

const formatTitles: [Exclude<StatsSection, 'categories'>, string][] = [
  ['duration', 'Duration'],
  ['bitDepth', 'Bit Depth'],
  ['channels', 'Channels'],
  ['sampleRate', 'Sample Rate'],
  ['size', 'Size'],
];

function rowOf(f: StatFilterFields, section: StatsSection, item: StatItem, label: string, color: string): StatRow {
  const clickable = mapperOf(section).valueFor(item) !== null;
  const active = clickable && isStatRowActive(f, section, item);
  const title = !clickable ? undefined : active ? 'Remove filter' : `Filter list by ${label} · Shift+click to add`;
  return { item, label, count: item.count, color, clickable, active, title };
}

/** The sections of a tab, each with its rows as shown. */
export function statSections(stats: CollectionStats, tab: 'format' | 'categories', f: StatFilterFields): StatSectionView[] {
  if (tab === 'categories') {
    const items = sortByCategoryOrder(stats.categories ?? [], (i) => i.label);
    return [
      {
        section: 'categories',
        title: 'Categories',
        rows: items.map((item) =>
          rowOf(f, 'categories', item, categoryLabel(item.label), categoryColors[item.label] ?? FALLBACK_COLOUR),
        ),
      },
    ];
  }
  return formatTitles.map(([section, title]) => ({
    section,
    title,
    rows: (stats[section] ?? []).map((item, i) =>
      rowOf(f, section, item, item.label, statsPalettes[section][i] ?? FALLBACK_COLOUR),
    ),
  }));
}

/** A row's share: "{p}%" with the given decimals, "0%" when the section holds nothing. */
export function shareText(count: number, total: number, digits: number): string {
  if (total <= 0) return '0%';
  return `${((count / total) * 100).toFixed(digits)}%`;
}
