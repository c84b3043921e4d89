// The page's tag-name rules: the core's own checks, made here so that a name
// the core refuses is never sent and none it accepts is refused, plus the
// splitting of typed text into names. White space is Unicode White_Space,
// as in the core (not JavaScript's \s, which differs at U+0085 and U+FEFF).

export const MAX_TAG_NAME_CHARS = 32;

const EDGE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;
// Control characters are what this pattern exists to refuse.
// eslint-disable-next-line no-control-regex
const FORBIDDEN = /[\p{White_Space}\u0000-\u001f\u007f-\u009f,;]/u;
const SEPARATORS = /[\p{White_Space},;]+/u;

const codePoints = (text: string) => [...text].length;

/** The name as the library stores it, or null when the core would refuse it. */
export function normalizeTagName(text: string): string | null {
  const name = text.replace(EDGE_SPACE, '').toLowerCase();
  if (name === '' || FORBIDDEN.test(name) || codePoints(name) > MAX_TAG_NAME_CHARS) return null;
  return name;
}

export type RefusalReason = 'too-long' | 'invalid';

export interface ParsedTagInput {
  names: string[];
  refused: { text: string; reason: RefusalReason }[];
}

/**
 * Splits typed text at white space, commas and semicolons, drops leading
 * "#", and keeps each accepted name once in order of first appearance; each
 * refused piece is recorded once with why.
 */
export function parseTagInput(text: string): ParsedTagInput {
  const names: string[] = [];
  const refused: ParsedTagInput['refused'] = [];
  const seenRefused = new Set<string>();
  for (const raw of text.split(SEPARATORS)) {
    const piece = raw.replace(/^#+/, '');
    if (piece === '') continue;
    const name = normalizeTagName(piece);
    if (name !== null) {
      if (!names.includes(name)) names.push(name);
    } else if (!seenRefused.has(piece)) {
      seenRefused.add(piece);
      const tooLong = codePoints(piece.toLowerCase()) > MAX_TAG_NAME_CHARS;
      refused.push({ text: piece, reason: tooLong ? 'too-long' : 'invalid' });
    }
  }
  return { names, refused };
}

/** The picker's notice about refused pieces, or null when nothing was refused. */
export function refusalNotice(refused: ParsedTagInput['refused']): string | null {
  const long = refused.filter((r) => r.reason === 'too-long').length;
  const other = refused.length - long;
  const parts: string[] = [];
  if (long > 0) parts.push(`${long} ${long === 1 ? 'name is' : 'names are'} too long (max ${MAX_TAG_NAME_CHARS})`);
  if (other > 0) parts.push(`${other} ${other === 1 ? 'name cannot' : 'names cannot'} be used`);
  return parts.length > 0 ? parts.join(', ') : null;
}
