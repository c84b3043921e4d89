import { describe, expect, it } from 'vitest';
import { fitTail } from './folderTail';

// Every code point 10 px wide, so the cases read in characters.
const width = (s: string) => Array.from(s).length * 10;

describe('the end of a folder path that fits its cell', () => {
  it.each([
    ['a path that fits is shown whole', '/a/b/c', 60, 10, { cut: false, text: '/a/b/c' }],
    ['a path one character too long keeps the tail beside the ellipsis', '/a/b/cd', 60, 10, { cut: true, text: '/b/cd' }],
    ['the tail is the longest that fits', '/samples/drums/kicks', 100, 12, { cut: true, text: 'ms/kicks' }],
    ['unknown room shows the whole path', '/samples/drums', 0, 10, { cut: false, text: '/samples/drums' }],
    ['a surrogate pair is never split', '/x/🥁🥁🥁', 40, 10, { cut: true, text: '🥁🥁🥁' }],
    ['a tail never starts with a combining mark', '/x/e\u0301ab', 40, 10, { cut: true, text: 'ab' }],
  ])('%s', (_name, text, room, ellipsis, expected) => {
    const got = fitTail(text, room, width, ellipsis);
    expect(got).toEqual(expected);
    if (got.cut) expect(width(got.text) + ellipsis).toBeLessThanOrEqual(room);
  });
});
