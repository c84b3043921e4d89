// The collection statistics as filter switches: which legend rows stand for a
// filter value, how a click sets or clears it (Shift keeps the other
// sections), the colours of the bars, and the rows a section shows. Pure
// functions: a click gives the change of the filter record, which the store
// that owns the filters applies.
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

type StatFilterPatch = Partial<StatFilterFields>;

interface Mapper<V> {
  valueFor(item: StatItem): V | null;
  isActive(f: Readonly<StatFilterFields>, value: V): boolean;
  setField(value: V): StatFilterPatch;
  clearField(): StatFilterPatch;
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
    setField: ([min, max]) => ({ [minKey]: min, [maxKey]: max }),
    clearField: () => ({ [minKey]: null, [maxKey]: null }),
  };
}

function fieldMapper<K extends 'bitDepth' | 'channels' | 'sampleRate' | 'category'>(
  key: K,
  valueFor: (item: StatItem) => StatFilterFields[K] | null,
): Mapper<NonNullable<StatFilterFields[K]>> {
  return {
    valueFor: (item) => valueFor(item) as NonNullable<StatFilterFields[K]> | null,
    isActive: (f, value) => f[key] === value,
    setField: (value) => ({ [key]: value }),
    clearField: () => ({ [key]: null }),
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

export function hasStatFilters(f: Readonly<StatFilterFields>): boolean {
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

/** The change that lifts every statistics filter and nothing else. */
export function clearedStatFilters(): StatFilterFields {
  return {
    durationMin: null,
    durationMax: null,
    sizeMin: null,
    sizeMax: null,
    bitDepth: null,
    channels: null,
    sampleRate: null,
    category: null,
  };
}

export function isStatRowActive(f: Readonly<StatFilterFields>, section: StatsSection, item: StatItem): boolean {
  const mapper = mapperOf(section);
  const value = mapper.valueFor(item);
  return value !== null && mapper.isActive(f, value);
}

/**
 * A click on a legend row: an active row clears its section; another row,
 * without Shift, replaces every statistics filter, with Shift only its own
 * section's. The change of the filter record, or null when the row is no
 * filter (nothing changes, nothing reloads).
 */
export function statFilterClick(
  f: Readonly<StatFilterFields>,
  section: StatsSection,
  item: StatItem,
  shift: boolean,
): StatFilterPatch | null {
  const mapper = mapperOf(section);
  const value = mapper.valueFor(item);
  if (value === null) return null;
  if (mapper.isActive(f, value)) return mapper.clearField();
  return { ...(shift ? {} : clearedStatFilters()), ...mapper.setField(value) };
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

function rowOf(f: Readonly<StatFilterFields>, section: StatsSection, item: StatItem, label: string, color: string): StatRow {
  const clickable = mapperOf(section).valueFor(item) !== null;
  const active = clickable && isStatRowActive(f, section, item);
  const title = !clickable ? undefined : active ? 'Remove filter' : `Filter list by ${label} · Shift+click to add`;
  return { item, label, count: item.count, color, clickable, active, title };
}

/** The sections of a tab, each with its rows as shown. */
export function statSections(stats: CollectionStats, tab: 'format' | 'categories', f: Readonly<StatFilterFields>): StatSectionView[] {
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
