import { describe, expect, it } from 'vitest';
import { parseTempoText } from './tempo';

describe('parseTempoText', () => {
  it.each([
    ['a whole tempo', '120', { kind: 'set', bpm: 120 }],
    ['a decimal point', '120.5', { kind: 'set', bpm: 120.5 }],
    ['a decimal comma', '120,5', { kind: 'set', bpm: 120.5 }],
    ['surrounding blanks', '  98  ', { kind: 'set', bpm: 98 }],
    ['hundredths round to a tenth', '127.44', { kind: 'set', bpm: 127.4 }],
    ['a half tenth rounds up', '127.45', { kind: 'set', bpm: 127.5 }],
    ['many decimals', '99.99999', { kind: 'set', bpm: 100 }],
    ['leading zeros', '0090', { kind: 'set', bpm: 90 }],
    ['the lowest tempo', '20', { kind: 'set', bpm: 20 }],
    ['the highest tempo', '400', { kind: 'set', bpm: 400 }],
    ['19.95 rounds up to the lowest', '19.95', { kind: 'set', bpm: 20 }],
    ['400.04 rounds down to the highest', '400.04', { kind: 'set', bpm: 400 }],
    ['an empty text clears', '', { kind: 'clear' }],
    ['blanks only clear', '   \t', { kind: 'clear' }],
    ['19.94 is below the range after rounding', '19.94', null],
    ['400.05 is above the range after rounding', '400.05', null],
    ['below the range', '19', null],
    ['far above the range', '100000', null],
    ['exponent notation', '1e2', null],
    ['a minus sign', '-90', null],
    ['letters', 'abc', null],
    ['a unit', '120bpm', null],
    ['a trailing point', '120.', null],
    ['a leading point', '.5', null],
    ['two commas', '120,5,1', null],
    ['a comma and a point', '1,20.5', null],
    ['a blank inside', '12 0', null],
    ['non-ASCII digits', '١٢٠', null],
  ])('%s: %j', (_name, text, expected) => {
    expect(parseTempoText(text)).toEqual(expected);
  });
});
