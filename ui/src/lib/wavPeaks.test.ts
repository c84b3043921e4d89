import { describe, expect, it } from 'vitest';
import { wavPeaks } from './wavPeaks';

interface WavShape {
  format?: number;
  channels?: number;
  rate?: number;
  container: number;
  bits: number;
  extensible?: { valid: number; sub: number };
  /** Writes one sample (value −1…1) at `p`. */
  write: (v: DataView, p: number, x: number) => void;
  frames?: (c: number, f: number) => number;
  frameCount?: number;
  declaredExtra?: number;
  junk?: number;
}

// A RIFF/WAVE image: an odd-sized junk chunk (with its pad byte) before fmt
// when asked, then fmt and data.
function wav(s: WavShape): ArrayBuffer {
  const channels = s.channels ?? 1;
  const frameCount = s.frameCount ?? 8;
  const blockAlign = channels * s.container;
  const fmtSize = s.extensible ? 40 : 16;
  const junk = s.junk ?? 0;
  const junkBytes = junk ? 8 + junk + (junk & 1) : 0;
  const dataSize = frameCount * blockAlign;
  const buf = new ArrayBuffer(12 + junkBytes + 8 + fmtSize + 8 + dataSize);
  const v = new DataView(buf);
  const str = (at: number, t: string) => [...t].forEach((ch, i) => v.setUint8(at + i, ch.charCodeAt(0)));
  str(0, 'RIFF');
  v.setUint32(4, buf.byteLength - 8, true);
  str(8, 'WAVE');
  let at = 12;
  if (junk) {
    str(at, 'JUNK');
    v.setUint32(at + 4, junk, true);
    at += junkBytes;
  }
  str(at, 'fmt ');
  v.setUint32(at + 4, fmtSize, true);
  v.setUint16(at + 8, s.extensible ? 0xfffe : (s.format ?? 1), true);
  v.setUint16(at + 10, channels, true);
  v.setUint32(at + 12, s.rate ?? 8000, true);
  v.setUint32(at + 16, (s.rate ?? 8000) * blockAlign, true);
  v.setUint16(at + 20, blockAlign, true);
  v.setUint16(at + 22, s.container * 8, true);
  if (s.extensible) {
    v.setUint16(at + 24, 22, true);
    v.setUint16(at + 26, s.extensible.valid, true);
    v.setUint32(at + 32, s.extensible.sub, true);
  }
  at += 8 + fmtSize;
  str(at, 'data');
  v.setUint32(at + 4, dataSize + (s.declaredExtra ?? 0), true);
  at += 8;
  const sample = s.frames ?? ((c, f) => (f === 3 ? (c === 0 ? -0.5 : 0.25) : 0));
  for (let f = 0; f < frameCount; f++) {
    for (let c = 0; c < channels; c++) s.write(v, at + f * blockAlign + c * s.container, sample(c, f));
  }
  return buf;
}

const int24 = (v: DataView, p: number, x: number) => {
  const n = Math.round(x * 8388608) & 0xffffff;
  v.setUint8(p, n & 0xff);
  v.setUint8(p + 1, (n >> 8) & 0xff);
  v.setUint8(p + 2, (n >> 16) & 0xff);
};

describe('peaks of the sample layouts the core accepts', () => {
  it.each<[string, WavShape]>([
    ['8-bit unsigned', { container: 1, bits: 8, write: (v, p, x) => v.setUint8(p, Math.round(128 + x * 128)) }],
    ['16-bit', { container: 2, bits: 16, write: (v, p, x) => v.setInt16(p, Math.round(x * 32768), true) }],
    ['24-bit in 3 bytes', { container: 3, bits: 24, write: int24 }],
    ['24-bit in 4 bytes (extensible)', { container: 4, bits: 32, extensible: { valid: 24, sub: 1 }, write: (v, p, x) => v.setInt32(p, Math.round(x * 8388608) * 256, true) }],
    ['32-bit', { container: 4, bits: 32, write: (v, p, x) => v.setInt32(p, Math.round(x * 2147483647), true) }],
    ['32-bit float', { format: 3, container: 4, bits: 32, write: (v, p, x) => v.setFloat32(p, x, true) }],
    ['float in an extensible chunk', { container: 4, bits: 32, extensible: { valid: 32, sub: 3 }, write: (v, p, x) => v.setFloat32(p, x, true) }],
    ['24-bit behind an odd-sized chunk', { container: 3, bits: 24, junk: 3, write: int24 }],
  ])('%s, stereo: each channel keeps its own peak', (_name, shape) => {
    const peaks = wavPeaks(wav({ ...shape, channels: 2 }), 4);
    expect(peaks.channels).toHaveLength(2);
    expect(peaks.duration).toBeCloseTo(8 / 8000, 9);
    // Frame 3 lies in the second of four buckets of two frames.
    expect([...peaks.channels[0]].map((x) => +x.toFixed(3))).toEqual([0, 0.5, 0, 0]);
    expect([...peaks.channels[1]].map((x) => +x.toFixed(3))).toEqual([0, 0.25, 0, 0]);
  });

  it('gives one bucket per frame for a file shorter than the buckets, and the duration of a 6 s loop', () => {
    expect(wavPeaks(wav({ container: 2, bits: 16, frameCount: 3, write: (v, p, x) => v.setInt16(p, x * 32767, true) }), 100).channels[0]).toHaveLength(3);
    const loop = wavPeaks(wav({ container: 3, bits: 24, channels: 2, rate: 48000, frameCount: 6 * 48000, write: int24, frames: (_c, f) => (f % 480) / 960 }));
    expect(loop.duration).toBe(6);
    expect(loop.channels[1]).toHaveLength(4000);
    expect(Math.max(...loop.channels[1])).toBeCloseTo(479 / 960, 4);
  });

  it('counts a non-finite float sample as silence', () => {
    const peaks = wavPeaks(wav({ format: 3, container: 4, bits: 32, write: (v, p, x) => v.setFloat32(p, x === 0 ? 0 : Number.POSITIVE_INFINITY, true) }), 1);
    expect(peaks.channels[0][0]).toBe(0);
  });
});

describe('images the player cannot draw', () => {
  const pcm16: WavShape = { container: 2, bits: 16, write: (v, p, x) => v.setInt16(p, x * 32767, true) };
  it.each<[string, () => ArrayBuffer, string]>([
    ['a data chunk shorter than declared (a cut-off copy)', () => wav({ ...pcm16, declaredExtra: 400 }), 'the data chunk is shorter than its declared length'],
    ['a file cut inside its header', () => wav(pcm16).slice(0, 16), 'no fmt chunk found'],
    ['not RIFF', () => new TextEncoder().encode('ID3\u0004 not a wave file at all').buffer as ArrayBuffer, 'no RIFF tag found'],
    ['an unknown format tag', () => wav({ ...pcm16, format: 85 }), 'unsupported format tag: 85'],
    ['a 12-bit layout', () => wav({ ...pcm16, extensible: { valid: 12, sub: 1 } }), 'unsupported sample layout'],
  ])('%s', (_name, bytes, message) => {
    expect(() => wavPeaks(bytes())).toThrow(message);
  });
});
