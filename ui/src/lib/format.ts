// Display text for durations, sizes, dates, channels, rates and levels.
// Decimals round halves away from zero: Number#toFixed rounds the exact
// binary value and breaks ties upwards in magnitude, which is exactly that.
// Month names are fixed English ones, never the user's locale.

export const MISSING = '\u2014'; // em dash
const MINUS = '\u2212';
const MINUS_INFINITY = `${MINUS}\u221e`;

const KIB = 1024;
const MIB = 1_048_576;
const GIB = 1_073_741_824;
const MS_PER_DAY = 86_400_000;

export const MONTH_NAMES = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
] as const;

/** `value` with `digits` decimals, halves away from zero. */
export function toFixedAway(value: number, digits: number): string {
  return value.toFixed(digits);
}

/** "2.50s" below a minute, else "1:15.3"; "—" for null. */
export function formatDuration(seconds: number | null | undefined): string {
  if (seconds == null) return MISSING;
  if (seconds < 60) return `${toFixedAway(seconds, 2)}s`;
  let minutes = Math.floor(seconds / 60);
  let rest = toFixedAway(seconds - minutes * 60, 1);
  // 119.96 s would otherwise read "1:60.0".
  if (rest === '60.0') {
    minutes += 1;
    rest = '0.0';
  }
  return `${minutes}:${rest.padStart(4, '0')}`;
}

/** The number's shortest text; "—" for null, absent or non-finite. */
export function formatPlainNumber(value: number | null | undefined): string {
  if (value == null || !Number.isFinite(value)) return MISSING;
  return String(value);
}

/** "1.5 GB", "1.5 MB" or "12 KB"; "—" for null. */
export function formatSize(bytes: number | null | undefined): string {
  if (bytes == null) return MISSING;
  if (bytes >= GIB) return `${toFixedAway(bytes / GIB, 1)} GB`;
  if (bytes >= MIB) return `${toFixedAway(bytes / MIB, 1)} MB`;
  return `${toFixedAway(bytes / KIB, 0)} KB`;
}

/** Local date in the locale's short form, a space, and the local hour and minute. */
// Made once: building a locale formatter per call cost milliseconds a row.
let dateFormat: Intl.DateTimeFormat | null = null;
let timeFormat: Intl.DateTimeFormat | null = null;

export function formatDateTime(unixSeconds: number): string {
  const d = new Date(unixSeconds * 1000);
  dateFormat ??= new Intl.DateTimeFormat(undefined, { year: 'numeric', month: 'numeric', day: 'numeric' });
  timeFormat ??= new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' });
  return `${dateFormat.format(d)} ${timeFormat.format(d)}`;
}

/** "M" for mono, "S" for stereo, other counts as digits; "—" for null. */
export function formatChannels(count: number | null | undefined): string {
  if (count == null) return MISSING;
  if (count === 1) return 'M';
  if (count === 2) return 'S';
  return String(count);
}

/** "hh:mm:ss", each part floored and at least two digits; hours unbounded. */
export function formatClock(seconds: number): string {
  const total = Math.floor(seconds);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return [h, m, s].map((n) => String(n).padStart(2, '0')).join(':');
}

/** Hertz as kilohertz with one decimal ("44.1"); "—" for 0 or null. */
export function formatKhz(hertz: number | null | undefined): string {
  if (hertz == null || hertz === 0) return MISSING;
  return toFixedAway(hertz / 1000, 1);
}

/** A linear level in decibels with one decimal and a true minus sign; "−∞" for 0, "—" for null. */
export function formatDb(level: number | null | undefined): string {
  if (level == null) return MISSING;
  if (level === 0) return MINUS_INFINITY;
  return toFixedAway(20 * Math.log10(level), 1).replace('-', MINUS);
}

/** `formatDb` with " dBFS" after any value but the missing mark. */
export function formatDbfs(level: number | null | undefined): string {
  const text = formatDb(level);
  return text === MISSING ? text : `${text} dBFS`;
}

// Day number of the local calendar date, independent of daylight saving.
function localDayNumber(d: Date): number {
  return Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / MS_PER_DAY;
}

/** "Today", "Yesterday", "Mar 5", or "Dec 31, 2024" when the year is not now's. */
export function relativeDay(unixSeconds: number, nowUnixSeconds: number): string {
  const day = new Date(unixSeconds * 1000);
  const now = new Date(nowUnixSeconds * 1000);
  const diff = localDayNumber(now) - localDayNumber(day);
  if (diff === 0) return 'Today';
  if (diff === 1) return 'Yesterday';
  const text = `${MONTH_NAMES[day.getMonth()].slice(0, 3)} ${day.getDate()}`;
  return day.getFullYear() === now.getFullYear() ? text : `${text}, ${day.getFullYear()}`;
}

/** "Excluded on March 5, 2025" from the local date. */
export function excludedOnText(unixSeconds: number): string {
  const d = new Date(unixSeconds * 1000);
  return `Excluded on ${MONTH_NAMES[d.getMonth()]} ${d.getDate()}, ${d.getFullYear()}`;
}
