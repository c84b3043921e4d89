// The file list's columns: their order, headers, sort keys and widths, which
// of them show in each view and density, and the fitting of columns to a
// narrow list in compact mode. The date columns take the width measured for
// the locale's dates (lib/dateColumn); the other widths are fixed.

import { DATE_COLUMN_FALLBACK } from './dateColumn';

export type ColumnId =
  | 'check'
  | 'category'
  | 'favorite'
  | 'waveform'
  | 'name'
  | 'tags'
  | 'duration'
  | 'bpm'
  | 'size'
  | 'channels'
  | 'bit'
  | 'sampleRate'
  | 'peak'
  | 'rms'
  | 'added'
  | 'created'
  | 'comment'
  | 'folder';

export type Density = 'compact' | 'normal' | 'large';

/** The fifteen columns of the ordinary list, in display order. */
export const displayOrder = [
  'category', 'favorite', 'name', 'tags', 'duration', 'bpm', 'size', 'channels', 'bit', 'sampleRate', 'peak',
  'rms', 'added', 'created', 'comment',
] as const satisfies readonly ColumnId[];

/** Compact mode keeps columns from the end of this list first. */
export const compactColumnPriority = [
  'comment', 'created', 'added', 'rms', 'peak', 'sampleRate', 'bit', 'channels', 'tags', 'size', 'bpm',
  'favorite', 'duration', 'category',
] as const satisfies readonly ColumnId[];

/** Widths the compact fitting counts with. */
export const columnWidths: Readonly<Record<(typeof compactColumnPriority)[number], number>> = {
  category: 32,
  favorite: 28,
  tags: 150,
  duration: 60,
  bpm: 50,
  size: 70,
  channels: 30,
  bit: 38,
  sampleRate: 44,
  peak: 56,
  rms: 56,
  added: 120,
  created: 120,
  comment: 120,
};

export interface ColumnSpec {
  header: string;
  sortKey: string | null;
  label: string;
}

export const columns: Readonly<Record<ColumnId, ColumnSpec>> = {
  check: { header: '', sortKey: null, label: '' },
  category: { header: 'C', sortKey: 'category', label: 'category' },
  favorite: { header: '★', sortKey: 'isFavorite', label: 'favorite' },
  waveform: { header: 'Waveform', sortKey: null, label: '' },
  name: { header: 'Name', sortKey: 'name', label: 'name' },
  tags: { header: 'Tags', sortKey: null, label: '' },
  duration: { header: 'Dur', sortKey: 'duration', label: 'duration' },
  bpm: { header: 'BPM', sortKey: 'bpm', label: 'BPM' },
  size: { header: 'Size', sortKey: 'fileSize', label: 'size' },
  channels: { header: 'Ch', sortKey: 'channels', label: 'channels' },
  bit: { header: 'Bit', sortKey: 'bitDepth', label: 'bit depth' },
  sampleRate: { header: 'SR', sortKey: 'sampleRate', label: 'sample rate' },
  peak: { header: 'Peak', sortKey: 'peakAbs', label: 'peak (dBFS)' },
  rms: { header: 'RMS', sortKey: 'rmsTotal', label: 'RMS (dBFS)' },
  added: { header: 'Added', sortKey: 'dateAdded', label: 'date added' },
  created: { header: 'Created', sortKey: 'fileCreatedAt', label: 'date created' },
  comment: { header: 'Comment', sortKey: 'comment', label: 'comment' },
  folder: { header: 'Folder', sortKey: null, label: '' },
};

export const ROW_HEIGHTS: Readonly<Record<Density, number>> = { compact: 22, normal: 34, large: 58 };
export const HEADER_HEIGHT = 26;
const NAME_MIN = 140;
const NAME_ALONE_MIN = 90;
const COMPACT_RESERVE = 80;
const HEADERLESS_WIDTH = 300;

/** The direction of a first click on a header: names and texts ascending, the rest descending. */
export function firstSortDirection(key: string): 'asc' | 'desc' {
  return key === 'name' || key === 'comment' || key === 'category' ? 'asc' : 'desc';
}

/** The sort a header click asks for; null when the header does not sort. */
export function nextSort(key: string | null, sortBy: string, sortDir: string): { key: string; dir: 'asc' | 'desc' } | null {
  if (key === null) return null;
  if (key === sortBy) return { key, dir: sortDir === 'asc' ? 'desc' : 'asc' };
  return { key, dir: firstSortDirection(key) };
}

export interface CompactFit {
  shown: ColumnId[];
  cols: string;
  nameMin: number;
  hideHeader: boolean;
}

/** A column's width in the compact fitting, with the date columns at `dateWidth`. */
function compactWidth(id: keyof typeof columnWidths, dateWidth: number): number {
  return id === 'added' || id === 'created' ? dateWidth : columnWidths[id];
}

/** The columns a compact list of `width` px shows, and its grid template. */
export function fitCompactColumns(width: number, dateWidth = DATE_COLUMN_FALLBACK): CompactFit {
  const shownSet = new Set<ColumnId>(['name']);
  let total = NAME_MIN + COMPACT_RESERVE;
  for (let i = compactColumnPriority.length - 1; i >= 0; i--) {
    const id = compactColumnPriority[i];
    if (total + compactWidth(id, dateWidth) > width) break;
    total += compactWidth(id, dateWidth);
    shownSet.add(id);
  }
  const shown = displayOrder.filter((id) => shownSet.has(id));
  const nameMin = shown.length === 1 ? NAME_ALONE_MIN : NAME_MIN;
  const last = shown[shown.length - 1];
  const cols = shown
    .map((id) => {
      if (id === 'name') return 'minmax(var(--name-col-min), 1fr)';
      if (id === last) return '1fr';
      return `${compactWidth(id as keyof typeof columnWidths, dateWidth)}px`;
    })
    .join(' ');
  return { shown, cols, nameMin, hideHeader: width > 0 && width <= HEADERLESS_WIDTH };
}

const fixedWidths: Partial<Record<ColumnId, string>> = {
  check: '26px',
  category: '32px',
  favorite: '28px',
  waveform: '96px',
  name: 'minmax(var(--name-col-min), 1fr)',
  tags: 'var(--tags-col-width)',
  duration: '60px',
  bpm: '50px',
  size: '70px',
  channels: '30px',
  bit: '38px',
  sampleRate: '44px',
  peak: '56px',
  rms: '56px',
  added: 'var(--date-col-w)',
  created: 'var(--date-col-w)',
  comment: 'minmax(120px, 1fr)',
  folder: 'minmax(160px, 1fr)',
};

export interface ColumnLayout {
  shown: ColumnId[];
  cols: string;
  nameMin: number;
  hideHeader: boolean;
}

/** Which columns show, in order, and the grid template, for one view of the list. */
export function columnLayout(opts: {
  duplicates: boolean;
  compactWindow: boolean;
  density: Density;
  width: number;
  /** The measured width of the date columns (px). */
  dateWidth?: number;
}): ColumnLayout {
  const dateWidth = opts.dateWidth ?? DATE_COLUMN_FALLBACK;
  const withWaveform = !opts.compactWindow && opts.density !== 'compact';
  if (opts.duplicates) {
    const shown: ColumnId[] = [
      'check', 'favorite', ...(withWaveform ? (['waveform'] as const) : []), 'name', 'duration', 'bpm', 'size',
      'channels', 'bit', 'sampleRate', 'peak', 'rms', 'added', 'created', 'folder',
    ];
    return { shown, cols: shown.map((id) => fixedWidths[id]).join(' '), nameMin: NAME_MIN, hideHeader: false };
  }
  if (opts.compactWindow) {
    const fit = fitCompactColumns(opts.width, dateWidth);
    return fit;
  }
  const shown: ColumnId[] = [];
  for (const id of displayOrder) {
    shown.push(id);
    if (id === 'favorite' && withWaveform) shown.push('waveform');
  }
  return { shown, cols: shown.map((id) => fixedWidths[id]).join(' '), nameMin: NAME_MIN, hideHeader: false };
}

/** The tooltip of a header. */
export function headerTitle(id: ColumnId, duplicates: boolean): string | undefined {
  if (id === 'folder') return duplicates ? 'Order duplicate groups by folder' : undefined;
  if (id === 'check') return 'Removal check';
  const column = columns[id];
  if (column.sortKey === null) return undefined;
  return duplicates ? 'Only the Folder column reorders groups here' : `Sort by ${column.label}`;
}

const minWidths: Partial<Record<ColumnId, number>> = {
  check: 26, category: 32, favorite: 28, waveform: 96, name: NAME_MIN, duration: 60, bpm: 50, size: 70,
  channels: 30, bit: 38, sampleRate: 44, peak: 56, rms: 56, comment: 120, folder: 160,
};
const tagsWidths: Readonly<Record<Density, number>> = { compact: 150, normal: 190, large: 240 };
const ROW_PADDING = 20;
const COLUMN_GAP = 6;

/** The width below which the list scrolls sideways instead of squeezing its columns. */
export function minListWidth(shown: readonly ColumnId[], density: Density, dateWidth = DATE_COLUMN_FALLBACK): number {
  const width = (id: ColumnId) =>
    id === 'tags' ? tagsWidths[density] : id === 'added' || id === 'created' ? dateWidth : (minWidths[id] ?? 0);
  const sum = shown.reduce((total, id) => total + width(id), 0);
  return sum + COLUMN_GAP * Math.max(shown.length - 1, 0) + ROW_PADDING;
}
