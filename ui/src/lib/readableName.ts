// Stored names and paths as the page shows them. The core stores a file name
// that is not valid UTF-8 (a Latin-1 name from a Windows archive) with each
// stray byte escaped as one private-use character, U+F780 + (byte − 0x80),
// so that it still names exactly one file. Shown, each such byte reads as its
// Windows-1252 character. Display only: commands, search and sort always use
// the stored text.

const ESCAPE_FIRST = 0xf780;
const ESCAPES = /[\uf780-\uf7ff]/g;
const HAS_ESCAPE = /[\uf780-\uf7ff]/;

// Windows-1252 for the bytes 0x80..0x9F (the rest of the upper half is
// Latin-1, the byte's own code point); the five bytes it leaves undefined
// show as U+FFFD.
const CP1252_80_9F =
  '\u20ac\ufffd\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\ufffd\u017d\ufffd' +
  '\ufffd\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\ufffd\u017e\u0178';

function byteCharacter(escape: string): string {
  const byte = escape.charCodeAt(0) - ESCAPE_FIRST + 0x80;
  return byte < 0xa0 ? CP1252_80_9F[byte - 0x80] : String.fromCharCode(byte);
}

/** The readable form of a stored name or path: escaped bytes as their Windows-1252 characters. */
export function readableName(stored: string): string {
  if (!HAS_ESCAPE.test(stored)) return stored;
  return stored.replace(ESCAPES, byteCharacter);
}
