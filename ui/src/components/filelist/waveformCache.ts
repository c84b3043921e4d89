// The list's mini waveforms, each drawn once into an image of its own and
// kept, so a row that scrolls into view copies a finished image instead of
// drawing 200 bars again. Keyed by file id, size, pixel ratio and colour; the
// oldest images go first once `limit` are kept. A file's stored waveform
// never changes while the page lives, so its id names its bars.

export type Surface = HTMLCanvasElement | OffscreenCanvas;
type Context2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

export const WAVEFORM_COLOUR = '#5b8df6';

/** One bar per peak, centred on the middle line, filled as one path. */
export function drawBars(ctx: Pick<Context2D, 'beginPath' | 'rect' | 'fill' | 'fillStyle'>, peaks: readonly number[], w: number, h: number, colour: string) {
  const n = peaks.length;
  if (n === 0) return;
  ctx.fillStyle = colour;
  const width = Math.max(1, w / n - 1);
  const mid = h / 2;
  ctx.beginPath();
  for (let i = 0; i < n; i++) {
    const half = peaks[i] * mid;
    ctx.rect((i * w) / n, mid - half, width, 2 * half);
  }
  ctx.fill();
}

function makeSurface(width: number, height: number): Surface {
  if (typeof OffscreenCanvas !== 'undefined') return new OffscreenCanvas(width, height);
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  return c;
}

export class WaveformCache {
  private images = new Map<string, Surface>();
  draws = 0;

  constructor(
    private readonly limit = 600,
    private readonly make: (width: number, height: number) => Surface = makeSurface,
  ) {}

  get size(): number {
    return this.images.size;
  }

  /** The finished image of the file's bars at this size, drawn now when not kept; null without a context. */
  image(id: number, peaks: readonly number[], w: number, h: number, ratio: number, colour = WAVEFORM_COLOUR): Surface | null {
    const key = `${id}|${w}x${h}@${ratio}|${colour}|${peaks.length}`;
    const hit = this.images.get(key);
    if (hit) {
      // Most recently used last.
      this.images.delete(key);
      this.images.set(key, hit);
      return hit;
    }
    const surface = this.make(Math.round(w * ratio), Math.round(h * ratio));
    const ctx = surface.getContext('2d') as Context2D | null;
    if (!ctx) return null;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    drawBars(ctx, peaks, w, h, colour);
    this.draws += 1;
    this.images.set(key, surface);
    if (this.images.size > this.limit) this.images.delete(this.images.keys().next().value as string);
    return surface;
  }
}

/** The one cache of the page's file list. */
export const listWaveforms = new WaveformCache();
