// The width of the list's Added and Created columns: as wide as the longest
// date and time the user's locale writes, in the UI face, so no date is ever
// cut. The widths the columns were first drawn with (120 px) fit another
// face; Inter with tabular figures needs more, and a 12-hour clock with its
// day period more still. This is the one place that decides that width.

import { formatDateTime } from './format';

/** The width used until the face has been measured (and where nothing can measure). */
export const DATE_COLUMN_FALLBACK = 120;

// A year, two-digit months and days, and hours on either side of noon, so
// every day period a locale writes is among them.
const SAMPLE_YEAR = 2026;
const SAMPLE_DAYS = [9, 28];
const SAMPLE_HOURS = [0, 9, 11, 12, 21, 23];
const SAMPLE_MINUTE = 58;

/** The local dates and times (as Unix seconds) whose texts bound the column's width. */
export function sampleMoments(): number[] {
  const moments: number[] = [];
  for (let month = 0; month < 12; month++) {
    for (const day of SAMPLE_DAYS) {
      for (const hour of SAMPLE_HOURS) {
        moments.push(new Date(SAMPLE_YEAR, month, day, hour, SAMPLE_MINUTE).getTime() / 1000);
      }
    }
  }
  return moments;
}

/** The distinct texts of `format` over the sample moments. */
export function sampleTexts(format: (unixSeconds: number) => string = formatDateTime): string[] {
  return [...new Set(sampleMoments().map(format))];
}

/**
 * The column width for texts measured by `measure` (px, fractional): the
 * widest, rounded up, plus a pixel so a rounding difference never cuts the
 * last letter; the fallback when nothing measured (0 widths: no layout).
 */
export function dateColumnWidth(texts: readonly string[], measure: (text: string) => number): number {
  let widest = 0;
  for (const text of texts) widest = Math.max(widest, measure(text));
  if (!(widest > 0)) return DATE_COLUMN_FALLBACK;
  return Math.ceil(widest) + 1;
}
