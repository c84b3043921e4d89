import { describe, expect, it } from 'vitest';
import {
  excludedOnText,
  formatChannels,
  formatClock,
  formatDateTime,
  formatDb,
  formatDbfs,
  formatDuration,
  formatKhz,
  formatPlainNumber,
  formatSize,
  relativeDay,
  toFixedAway,
} from './format';

const DASH = '\u2014';
const MINUS = '\u2212';

// Unix seconds of a local wall-clock time (the suite runs in Europe/Berlin).
function local(y: number, mo: number, d: number, h = 12, mi = 0): number {
  return new Date(y, mo - 1, d, h, mi).getTime() / 1000;
}

describe('time zone of the suite', () => {
  it('is Europe/Berlin, with daylight saving', () => {
    expect(new Date(2025, 0, 15).getTimezoneOffset()).toBe(-60);
    expect(new Date(2025, 6, 15).getTimezoneOffset()).toBe(-120);
  });
});

describe('toFixedAway', () => {
  it.each([
    ['positive half to whole', 2.5, 0, '3'],
    ['negative half to whole', -2.5, 0, '-3'],
    ['positive half to tenths', 0.25, 1, '0.3'],
    ['negative half to tenths', -0.25, 1, '-0.3'],
    ['positive half to hundredths', 0.125, 2, '0.13'],
    ['negative half to hundredths', -0.375, 2, '-0.38'],
    ['below half', 1.04, 1, '1.0'],
  ])('%s', (_name, value, digits, expected) => {
    expect(toFixedAway(value, digits)).toBe(expected);
  });
});

describe('formatDuration', () => {
  it.each([
    ['short sample', 2.5, '2.50s'],
    ['zero', 0, '0.00s'],
    ['hundredths half away', 0.125, '0.13s'],
    ['just below a minute rounds up in seconds form', 59.999, '60.00s'],
    ['one minute and a bit', 75.3, '1:15.3'],
    ['seconds padded to four characters', 61.04, '1:01.0'],
    ['exactly one minute', 60, '1:00.0'],
    ['tenths half away', 60.25, '1:00.3'],
    ['ten minutes', 600, '10:00.0'],
    ['an hour stays in minutes', 3600, '60:00.0'],
    ['rounding up to the next minute carries', 119.96, '2:00.0'],
    ['missing', null, DASH],
    ['absent', undefined, DASH],
  ])('%s', (_name, value, expected) => {
    expect(formatDuration(value)).toBe(expected);
  });
});

describe('formatPlainNumber', () => {
  it.each([
    ['integer', 120, '120'],
    ['half tempo', 127.5, '127.5'],
    ['negative zero', -0, '0'],
    ['null', null, DASH],
    ['absent', undefined, DASH],
    ['not a number', Number.NaN, DASH],
    ['infinite', Number.POSITIVE_INFINITY, DASH],
    ['negative infinite', Number.NEGATIVE_INFINITY, DASH],
  ])('%s', (_name, value, expected) => {
    expect(formatPlainNumber(value)).toBe(expected);
  });
});

describe('formatSize', () => {
  it.each([
    ['empty file', 0, '0 KB'],
    ['half a kilobyte rounds up', 512, '1 KB'],
    ['one and a half kilobytes', 1536, '2 KB'],
    ['two and a half kilobytes rounds away from zero', 2560, '3 KB'],
    ['one byte below a megabyte', 1_048_575, '1024 KB'],
    ['exactly a megabyte', 1_048_576, '1.0 MB'],
    ['one and a half megabytes', 1_572_864, '1.5 MB'],
    ['megabyte tenths half away', 1_310_720, '1.3 MB'],
    ['exactly a gigabyte', 1_073_741_824, '1.0 GB'],
    ['two and a quarter gigabytes', 2_415_919_104, '2.3 GB'],
    ['missing', null, DASH],
  ])('%s', (_name, value, expected) => {
    expect(formatSize(value)).toBe(expected);
  });
});

describe('formatChannels', () => {
  it.each([
    ['mono', 1, 'M'],
    ['stereo', 2, 'S'],
    ['surround', 6, '6'],
    ['zero', 0, '0'],
    ['missing', null, DASH],
  ])('%s', (_name, value, expected) => {
    expect(formatChannels(value)).toBe(expected);
  });
});

describe('formatClock', () => {
  it.each([
    ['hours minutes seconds floored', 3725.9, '01:02:05'],
    ['zero', 0, '00:00:00'],
    ['just below a minute', 59.99, '00:00:59'],
    ['hours are not limited', 360_000, '100:00:00'],
  ])('%s', (_name, value, expected) => {
    expect(formatClock(value)).toBe(expected);
  });
});

describe('formatKhz', () => {
  it.each([
    ['CD rate', 44100, '44.1'],
    ['48 kHz keeps its decimal', 48000, '48.0'],
    ['half rounds away from zero', 22050, '22.1'],
    ['zero', 0, DASH],
    ['missing', null, DASH],
  ])('%s', (_name, value, expected) => {
    expect(formatKhz(value)).toBe(expected);
  });
});

describe('formatDb and formatDbfs', () => {
  it.each([
    ['half scale', 0.5, `${MINUS}6.0`, `${MINUS}6.0 dBFS`],
    ['full scale', 1, '0.0', '0.0 dBFS'],
    ['a tenth', 0.1, `${MINUS}20.0`, `${MINUS}20.0 dBFS`],
    ['above full scale has no sign', 2, '6.0', '6.0 dBFS'],
    ['silence', 0, `${MINUS}\u221e`, `${MINUS}\u221e dBFS`],
    ['missing', null, DASH, DASH],
  ])('%s', (_name, value, db, dbfs) => {
    expect(formatDb(value)).toBe(db);
    expect(formatDbfs(value)).toBe(dbfs);
  });

  it('never writes a hyphen-minus', () => {
    for (const level of [0, 0.001, 0.25, 0.5, 0.999]) expect(formatDb(level)).not.toContain('-');
  });
});

describe('formatDateTime', () => {
  it('gives the local date, a space and the local two-digit time', () => {
    const ts = local(2025, 3, 5, 9, 7);
    const text = formatDateTime(ts);
    expect(text.startsWith(`${new Date(ts * 1000).toLocaleDateString()} `)).toBe(true);
    expect(text).toMatch(/09:07/);
  });
});

describe('relativeDay', () => {
  it.each([
    ['earlier the same day', local(2025, 3, 5, 8, 0), local(2025, 3, 5, 23, 30), 'Today'],
    ['local midnight, not UTC', local(2025, 3, 5, 0, 30), local(2025, 3, 5, 12, 0), 'Today'],
    ['previous evening just after midnight', local(2025, 3, 4, 23, 50), local(2025, 3, 5, 0, 5), 'Yesterday'],
    ['the day before, 47 hours back', local(2025, 3, 4, 0, 30), local(2025, 3, 5, 23, 30), 'Yesterday'],
    ['across the spring clock change', local(2025, 3, 29, 0, 30), local(2025, 3, 30, 23, 30), 'Yesterday'],
    ['across the autumn clock change', local(2025, 10, 25, 23, 30), local(2025, 10, 27, 0, 10), 'Oct 25'],
    ['two days back', local(2025, 3, 3, 12, 0), local(2025, 3, 5, 12, 0), 'Mar 3'],
    ['same year', local(2025, 3, 5), local(2025, 7, 1), 'Mar 5'],
    ['new year just after midnight', local(2024, 12, 31, 23, 59), local(2025, 1, 1, 0, 1), 'Yesterday'],
    ['other year', local(2024, 12, 31, 10, 0), local(2025, 1, 2, 9, 0), 'Dec 31, 2024'],
    ['May is not abbreviated further', local(2023, 5, 9), local(2025, 1, 1), 'May 9, 2023'],
  ])('%s', (_name, ts, now, expected) => {
    expect(relativeDay(ts, now)).toBe(expected);
  });
});

describe('excludedOnText', () => {
  it.each([
    ['full month name', local(2025, 3, 5, 14, 0), 'Excluded on March 5, 2025'],
    ['local date just after midnight', local(2025, 3, 5, 0, 30), 'Excluded on March 5, 2025'],
    ['December', local(2024, 12, 31, 23, 59), 'Excluded on December 31, 2024'],
  ])('%s', (_name, ts, expected) => {
    expect(excludedOnText(ts)).toBe(expected);
  });
});
