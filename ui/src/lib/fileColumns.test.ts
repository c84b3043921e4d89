import { describe, expect, it } from 'vitest';
import { columnLayout, fitCompactColumns, minListWidth, nextSort } from './fileColumns';

describe('compact column fitting', () => {
  // The width at which each column first appears, in the order they are tried.
  const appears: [string, number][] = [
    ['category', 252],
    ['duration', 312],
    ['favorite', 340],
    ['bpm', 390],
    ['size', 460],
    ['tags', 610],
    ['channels', 640],
    ['bit', 678],
    ['sampleRate', 722],
    ['peak', 778],
    ['rms', 834],
    ['added', 954],
    ['created', 1074],
    ['comment', 1194],
  ];
  it.each(appears)('%s shows from %i px and not one pixel before', (id, width) => {
    expect(fitCompactColumns(width).shown).toContain(id);
    expect(fitCompactColumns(width - 1).shown).not.toContain(id);
  });

  it.each([
    ['330 px: category, name and duration', 330, ['category', 'name', 'duration']],
    ['251 px: the name alone', 251, ['name']],
    ['1194 px: every column in display order', 1194, [
      'category', 'favorite', 'name', 'tags', 'duration', 'bpm', 'size', 'channels', 'bit', 'sampleRate', 'peak',
      'rms', 'added', 'created', 'comment',
    ]],
  ])('%s', (_name, width, shown) => {
    expect(fitCompactColumns(width as number).shown).toEqual(shown);
  });

  it('gives the name its minimum and the last shown column the rest', () => {
    expect(fitCompactColumns(330).cols).toBe('32px minmax(var(--name-col-min), 1fr) 1fr');
    expect(fitCompactColumns(330).nameMin).toBe(140);
    expect(fitCompactColumns(251)).toMatchObject({ cols: 'minmax(var(--name-col-min), 1fr)', nameMin: 90 });
  });

  it.each([
    [0, false],
    [1, true],
    [300, true],
    [301, false],
  ])('a list %i px wide hides its header: %s', (width, hidden) => {
    expect(fitCompactColumns(width).hideHeader).toBe(hidden);
  });

  it('counts the date columns at their measured width', () => {
    // 142 px dates: added from 834 + 142 = 976, created from 976 + 142 = 1118.
    for (const [id, from] of [['added', 976], ['created', 1118], ['comment', 1238]] as const) {
      expect(fitCompactColumns(from, 142).shown, id).toContain(id);
      expect(fitCompactColumns(from - 1, 142).shown, id).not.toContain(id);
    }
    expect(fitCompactColumns(1118, 142).cols.split(' ').slice(-3)).toEqual(['56px', '142px', '1fr']);
  });

  it('stops at the first column that does not fit even when a later one would', () => {
    // 620 px: tags (150) fit after size at 460; at 609 tags do not, and the
    // 30 px channels column after it must not slip in.
    expect(fitCompactColumns(609).shown).not.toContain('channels');
  });
});

describe('columns by view', () => {
  it.each([
    ['normal density keeps the waveform after the star', { duplicates: false, compactWindow: false, density: 'normal' as const }, ['category', 'favorite', 'waveform', 'name']],
    ['compact density hides the waveform', { duplicates: false, compactWindow: false, density: 'compact' as const }, ['category', 'favorite', 'name', 'tags']],
    ['the duplicates view starts with the check', { duplicates: true, compactWindow: false, density: 'large' as const }, ['check', 'favorite', 'waveform', 'name', 'duration']],
    ['the duplicates view in compact mode keeps its columns, without waveform', { duplicates: true, compactWindow: true, density: 'compact' as const }, ['check', 'favorite', 'name', 'duration']],
  ])('%s', (_name, opts, head) => {
    const { shown } = columnLayout({ ...opts, width: 400 });
    expect(shown.slice(0, head.length)).toEqual(head);
  });

  it('the duplicates view ends with the folder and leaves out category, tags and comment', () => {
    const { shown } = columnLayout({ duplicates: true, compactWindow: false, density: 'normal', width: 1000 });
    expect(shown[shown.length - 1]).toBe('folder');
    for (const id of ['category', 'tags', 'comment']) expect(shown).not.toContain(id);
  });
});

describe('header clicks', () => {
  it.each([
    ['the current key flips', 'name', 'name', 'asc', { key: 'name', dir: 'desc' }],
    ['size starts descending', 'fileSize', 'name', 'asc', { key: 'fileSize', dir: 'desc' }],
    ['comment starts ascending', 'comment', 'dateAdded', 'desc', { key: 'comment', dir: 'asc' }],
    ['category starts ascending', 'category', 'dateAdded', 'desc', { key: 'category', dir: 'asc' }],
    ['a descending current key turns ascending', 'bpm', 'bpm', 'desc', { key: 'bpm', dir: 'asc' }],
    ['a header without a key does nothing', null, 'name', 'asc', null],
  ])('%s', (_name, key, sortBy, sortDir, expected) => {
    expect(nextSort(key as string | null, sortBy as string, sortDir as string)).toEqual(expected);
  });
});

describe('the date columns in the full list', () => {
  it('take the measured width through one property, and the list minimum counts it', () => {
    const normal = columnLayout({ duplicates: false, compactWindow: false, density: 'normal', width: 1280, dateWidth: 142 });
    const dup = columnLayout({ duplicates: true, compactWindow: false, density: 'normal', width: 1280, dateWidth: 142 });
    for (const l of [normal, dup]) {
      const cols = l.cols.replace(/, /g, ',').split(' ');
      expect(cols[l.shown.indexOf('added')]).toBe('var(--date-col-w)');
      expect(cols[l.shown.indexOf('created')]).toBe('var(--date-col-w)');
    }
    expect(minListWidth(normal.shown, 'normal', 142) - minListWidth(normal.shown, 'normal', 120)).toBe(44);
  });
});
