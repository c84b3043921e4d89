// Turning what the user typed into the tempo cell into a manual tempo. The
// limits are the core's; they are checked after rounding, so 19.95 counts as
// 20 and 400.05 as 400.1.

export const MIN_MANUAL_BPM = 20;
export const MAX_MANUAL_BPM = 400;

/** What a typed tempo asks for: remove the tempo, set one, or nothing (ignored). */
export type TempoEntry = { kind: 'clear' } | { kind: 'set'; bpm: number } | null;

const DECIMAL = /^(\d+)(?:\.(\d+))?$/;

/**
 * Empty text removes the tempo; digits with an optional "." (or the first ","
 * as the decimal mark) set it, rounded to a tenth with halves up; anything
 * else, or a rounded value outside 20..400, is ignored.
 */
export function parseTempoText(text: string): TempoEntry {
  const trimmed = text.trim();
  if (trimmed === '') return { kind: 'clear' };
  const match = DECIMAL.exec(trimmed.replace(',', '.'));
  if (!match) return null;
  // Rounded on the decimal digits themselves: 19.95 is exactly a half tenth,
  // which binary floating point would put just below.
  const whole = match[1].replace(/^0+(?=\d)/, '');
  if (whole.length > 4) return null;
  const fraction = match[2] ?? '';
  let tenths = Number(whole) * 10 + Number(fraction[0] ?? '0');
  if (Number(fraction[1] ?? '0') >= 5) tenths += 1;
  if (tenths < MIN_MANUAL_BPM * 10 || tenths > MAX_MANUAL_BPM * 10) return null;
  return { kind: 'set', bpm: tenths / 10 };
}
