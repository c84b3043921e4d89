// The folder cell of the duplicates view shows the end of a path: where the
// path is too long for the cell, an ellipsis and the longest tail that fits
// beside it. The browser's own leading ellipsis (a right-to-left cell) is
// drawn over the first visible letter, so the cut is made here.

export const ELLIPSIS = '…';

export interface FolderFit {
  /** Width for the text in px; 0 while unknown (the cell then shows the whole path, clipped). */
  room: number;
  /** CSS font of the row text. */
  font: string;
  /** Raised when a web font finished loading, so widths are measured again. */
  epoch: number;
}

export interface FittedTail {
  cut: boolean;
  text: string;
}

/**
 * The text to show for `text` in `room` px: the whole text when it fits, else
 * the shortest cut from its start (whole code points, never a lone combining
 * mark first) whose rest fits in `room` minus `ellipsisRoom`.
 */
export function fitTail(text: string, room: number, width: (s: string) => number, ellipsisRoom: number): FittedTail {
  if (room <= 0 || width(text) <= room) return { cut: false, text };
  const chars = Array.from(text);
  const space = room - ellipsisRoom;
  let lo = 1;
  let hi = chars.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (width(chars.slice(mid).join('')) <= space) hi = mid;
    else lo = mid + 1;
  }
  while (lo < chars.length && /^\p{M}$/u.test(chars[lo])) lo += 1;
  return { cut: true, text: chars.slice(lo).join('') };
}

let context: CanvasRenderingContext2D | null | undefined;
const widths = new Map<string, number>();

/** The advance width of `text` in `font`, as a canvas measures it; 0 where no canvas exists. */
export function textWidth(font: string, text: string): number {
  if (context === undefined) {
    context = typeof document === 'undefined' ? null : (document.createElement('canvas').getContext('2d') ?? null);
  }
  if (!context) return 0;
  const key = `${font}\u0000${text}`;
  const known = widths.get(key);
  if (known !== undefined) return known;
  if (context.font !== font) context.font = font;
  const w = context.measureText(text).width;
  if (widths.size > 20000) widths.clear();
  widths.set(key, w);
  return w;
}

/** Share of the room kept free for the difference between canvas and page widths. */
const FIT_SLACK = 0.03;

/** Space kept between the ellipsis and the text, in px. */
export const ELLIPSIS_GAP = 2;

/** `fitTail` with widths measured in the row's font. */
let measuredEpoch = 0;
export function fitFolder(text: string, fit: FolderFit): FittedTail {
  if (fit.room <= 0 || !fit.font) return { cut: false, text };
  if (fit.epoch !== measuredEpoch) {
    // Widths taken before a face loaded were measured in its fallback.
    widths.clear();
    measuredEpoch = fit.epoch;
  }
  const measure = (s: string) => textWidth(fit.font, s);
  // Slack: the canvas measures a run of text a little narrower than the page
  // lays it out (by up to 2 %, more than rounding), and a tail even a pixel
  // too wide is cut at its start, under the ellipsis.
  return fitTail(text, fit.room - 1 - Math.ceil(fit.room * FIT_SLACK), measure, measure(ELLIPSIS) + ELLIPSIS_GAP);
}
