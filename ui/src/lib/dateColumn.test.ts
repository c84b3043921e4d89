import { describe, expect, it } from 'vitest';
import { DATE_COLUMN_FALLBACK, dateColumnWidth, sampleMoments, sampleTexts } from './dateColumn';

describe('the date columns', () => {
  it('samples every month, one- and two-digit days, and hours on both sides of noon', () => {
    const dates = sampleMoments().map((s) => new Date(s * 1000));
    expect(new Set(dates.map((d) => d.getMonth())).size).toBe(12);
    expect(new Set(dates.map((d) => d.getDate()))).toEqual(new Set([9, 28]));
    const hours = new Set(dates.map((d) => d.getHours()));
    expect([...hours].some((h) => h < 12) && [...hours].some((h) => h >= 12)).toBe(true);
    expect(hours.has(12) && hours.has(0)).toBe(true);
  });

  it('gives each distinct text once', () => {
    const texts = sampleTexts((s) => (new Date(s * 1000).getHours() < 12 ? 'AM' : 'PM'));
    expect(texts).toEqual(['AM', 'PM']);
  });

  it.each([
    { name: 'the widest text, rounded up, plus a pixel', widths: { a: 101.2, b: 138.4, c: 120 }, want: 140 },
    { name: 'a whole width keeps its pixel of slack', widths: { a: 130 }, want: 131 },
    { name: 'nothing measured (no layout) keeps the fallback', widths: { a: 0, b: 0 }, want: DATE_COLUMN_FALLBACK },
    { name: 'no texts keep the fallback', widths: {}, want: DATE_COLUMN_FALLBACK },
  ])('$name', ({ widths, want }) => {
    const table = widths as Record<string, number>;
    expect(dateColumnWidth(Object.keys(table), (t) => table[t])).toBe(want);
  });

  it('a 12-hour clock gives a wider column than a 24-hour one when measured by length', () => {
    const at = (locale: string) => (s: number) =>
      new Date(s * 1000).toLocaleString(locale, {
        year: 'numeric', month: 'numeric', day: 'numeric', hour: '2-digit', minute: '2-digit',
      });
    const perChar = (t: string) => t.length * 7;
    expect(dateColumnWidth(sampleTexts(at('en-US')), perChar)).toBeGreaterThan(
      dateColumnWidth(sampleTexts(at('de-DE')), perChar),
    );
  });
});
