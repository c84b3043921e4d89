import { describe, expect, it } from 'vitest';
import { readableName } from './readableName';

// The stored text of a byte: U+F780 + (byte − 0x80).
const esc = (byte: number) => String.fromCharCode(0xf780 + byte - 0x80);

describe('readableName', () => {
  it.each([
    ['ascii unchanged', '/s/Kick 120.wav', '/s/Kick 120.wav'],
    ['valid utf-8 unchanged', '/s/Café Kick.wav', '/s/Café Kick.wav'],
    ['replacement character kept', '/s/Caf\ufffd.wav', '/s/Caf\ufffd.wav'],
    ['latin-1 e acute', `/s/Caf${esc(0xe9)} Kick.wav`, '/s/Café Kick.wav'],
    ['latin-1 e grave', `/s/Caf${esc(0xe8)} Kick.wav`, '/s/Cafè Kick.wav'],
    ['folder and file', `/s/Dr${esc(0xfc)}ms/${esc(0xc4)}.wav`, '/s/Drüms/Ä.wav'],
    ['first byte of the upper half', esc(0xa0), '\u00a0'],
    ['last byte', esc(0xff), 'ÿ'],
    ['windows-1252 euro', `${esc(0x80)} Bass`, '€ Bass'],
    ['windows-1252 quotes', `${esc(0x93)}Vox${esc(0x94)}`, '\u201cVox\u201d'],
    ['windows-1252 dash and trademark', `A${esc(0x96)}B${esc(0x99)}`, 'A\u2013B\u2122'],
    ['windows-1252 Y diaeresis', esc(0x9f), 'Ÿ'],
    ['undefined bytes show the replacement', [0x81, 0x8d, 0x8f, 0x90, 0x9d].map(esc).join(''), '\ufffd'.repeat(5)],
    ['every escape of a broken utf-8 sequence', `${esc(0xc3)}(`, 'Ã('],
  ])('%s', (_name, stored, shown) => {
    expect(readableName(stored)).toBe(shown);
  });

  it('leaves no escape character in what it shows', () => {
    let all = '';
    for (let b = 0x80; b <= 0xff; b++) all += esc(b);
    const shown = readableName(all);
    expect(shown).toHaveLength(128);
    expect(/[\uf780-\uf7ff]/.test(shown)).toBe(false);
  });
});
