import { describe, expect, it } from 'vitest';
import sharedTable from '../../../tests/shared/tag_names.json';
import { normalizeTagName, parseTagInput, refusalNotice } from './tagNames';

// The same table the core's tests read: the page must accept exactly the
// names the library accepts, in the form the library stores them.
interface Row {
  label: string;
  input: string;
  name: string | null;
}
const table = sharedTable as { rows: Row[] };

describe('normalizeTagName, against the table shared with the core', () => {
  it('has the table', () => {
    expect(table.rows.length).toBeGreaterThanOrEqual(20);
  });
  it.each(table.rows.map((r) => [r.label, r] as const))('%s', (_label, row) => {
    expect(normalizeTagName(row.input)).toBe(row.name);
  });
});

describe('parseTagInput', () => {
  it('splits at blanks, commas and semicolons, drops hashes and repeats', () => {
    expect(parseTagInput('#Kick, snare;;  LOOP kick ##Snare')).toEqual({
      names: ['kick', 'snare', 'loop'],
      refused: [],
    });
  });

  it('splits at every kind of white space', () => {
    expect(parseTagInput('a\u00a0b\u3000c\u0085d\te\nf').names).toEqual(['a', 'b', 'c', 'd', 'e', 'f']);
  });

  it('records refused pieces once with their reason', () => {
    const long = 'x'.repeat(33);
    expect(parseTagInput(`ok ${long} a\u0001b ${long} a\u0001b good`)).toEqual({
      names: ['ok', 'good'],
      refused: [
        { text: long, reason: 'too-long' },
        { text: 'a\u0001b', reason: 'invalid' },
      ],
    });
  });

  it('judges the length after lower-casing', () => {
    // 32 code points as typed, 33 once lower-cased.
    expect(parseTagInput('a'.repeat(31) + '\u0130').refused).toEqual([
      { text: 'a'.repeat(31) + '\u0130', reason: 'too-long' },
    ]);
  });

  it('gives nothing for separators and hashes alone', () => {
    expect(parseTagInput(' ,; # ## ')).toEqual({ names: [], refused: [] });
  });
});

describe('refusalNotice', () => {
  it.each([
    ['nothing refused', [], null],
    ['one too long', [{ text: 'x', reason: 'too-long' }], '1 name is too long (max 32)'],
    ['two too long', [{ text: 'x', reason: 'too-long' }, { text: 'y', reason: 'too-long' }], '2 names are too long (max 32)'],
    ['one invalid', [{ text: 'x', reason: 'invalid' }], '1 name cannot be used'],
    [
      'both kinds, long first',
      [{ text: 'x', reason: 'invalid' }, { text: 'y', reason: 'too-long' }, { text: 'z', reason: 'invalid' }],
      '1 name is too long (max 32), 2 names cannot be used',
    ],
  ] as const)('%s', (_name, refused, expected) => {
    expect(refusalNotice([...refused])).toBe(expected);
  });
});
