import { describe, expect, it } from 'vitest';
import { drawBars, WaveformCache, type Surface } from './waveformCache';

// A drawing surface that records what was drawn on it.
function fakeSurface(width: number, height: number) {
  const rects: number[][] = [];
  const ctx = {
    fillStyle: '',
    transform: [] as number[],
    setTransform: (...a: number[]) => (ctx.transform = a),
    beginPath: () => rects.splice(0),
    rect: (...a: number[]) => rects.push(a),
    fill: () => {},
  };
  return { width, height, rects, ctx, getContext: () => ctx } as unknown as Surface & { rects: number[][] };
}

describe('drawBars', () => {
  it('draws one bar per peak centred on the middle line', () => {
    const s = fakeSurface(120, 24);
    drawBars((s as unknown as { ctx: CanvasRenderingContext2D }).ctx, [0.5, 1, 0, 0.25], 120, 24, '#5b8df6');
    expect(s.rects).toEqual([
      [0, 6, 29, 12],
      [30, 0, 29, 24],
      [60, 12, 29, 0],
      [90, 9, 29, 6],
    ]);
  });
});

describe('WaveformCache', () => {
  it('draws a file once per size and pixel ratio and hands back the same image', () => {
    const made: number[][] = [];
    const cache = new WaveformCache(10, (w, h) => (made.push([w, h]), fakeSurface(w, h)));
    const peaks = [0.2, 0.4];
    const a = cache.image(7, peaks, 120, 24, 1);
    expect(cache.image(7, peaks, 120, 24, 1)).toBe(a);
    const hi = cache.image(7, peaks, 120, 24, 1.5);
    expect(hi).not.toBe(a);
    cache.image(8, peaks, 120, 24, 1);
    expect(made).toEqual([
      [120, 24],
      [180, 36],
      [120, 24],
    ]);
    expect(cache.draws).toBe(3);
  });

  it('lets the least recently used image go past its limit', () => {
    const cache = new WaveformCache(2, fakeSurface);
    const first = cache.image(1, [1], 120, 24, 1);
    cache.image(2, [1], 120, 24, 1);
    // 1 is used again, so 2 is the oldest when 3 comes.
    expect(cache.image(1, [1], 120, 24, 1)).toBe(first);
    cache.image(3, [1], 120, 24, 1);
    expect(cache.size).toBe(2);
    expect(cache.image(1, [1], 120, 24, 1)).toBe(first);
    cache.image(2, [1], 120, 24, 1);
    expect(cache.draws).toBe(4);
  });
});
