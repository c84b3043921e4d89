import { describe, expect, it } from 'vitest';
import { categoryLabel, categoryOptions, chipText, sortByCategoryOrder } from './categories';

describe('category table', () => {
  it('lists the 23 codes in the page order', () => {
    expect(categoryOptions.map((o) => o.value)).toEqual([
      'bd', 'sd', 'ch', 'oh', 'pr', 'cl', 'rm', 'cy', 'rd', 'tm', 'bass', 'brass', 'keys', 'lead', 'loop', 'pad',
      'seq', 'strings', 'synth', 'vox', 'other', 'fx', 'none',
    ]);
  });

  it.each([
    ['bd', 'Bass Drum', 'BD'],
    ['oh', 'Open Hi-hat', 'OH'],
    ['bass', 'Bass', 'BA'],
    ['keys', 'Keys', 'KY'],
    ['seq', 'Sequence', 'SQ'],
    ['vox', 'Vocal', 'VC'],
    ['none', 'No category', '\u2014'],
    ['xyz', 'xyz', 'XYZ'],
  ])('%s is labelled %s with the chip %s', (code, label, chip) => {
    expect(categoryLabel(code)).toBe(label);
    expect(chipText(code)).toBe(chip);
  });

  it('shows a dash on a chip without a code', () => {
    expect(chipText(null)).toBe('\u2014');
  });
});

describe('sortByCategoryOrder', () => {
  it('orders by the table, unknown codes last, ties in their own order', () => {
    const items = [
      { c: 'none', n: 1 },
      { c: 'zzz', n: 2 },
      { c: 'fx', n: 3 },
      { c: 'bd', n: 4 },
      { c: 'aaa', n: 5 },
      { c: 'synth', n: 6 },
      { c: 'bd', n: 7 },
      { c: 'sd', n: 8 },
    ];
    expect(sortByCategoryOrder(items, (i) => i.c).map((i) => i.n)).toEqual([4, 7, 8, 6, 3, 1, 2, 5]);
  });

  it('leaves the input unchanged', () => {
    const items = ['fx', 'bd'];
    sortByCategoryOrder(items, (c) => c);
    expect(items).toEqual(['fx', 'bd']);
  });
});
