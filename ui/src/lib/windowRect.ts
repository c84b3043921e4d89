// Window geometry maths for the interface scale: where the window goes when
// the scale changes (around its bottom-right corner, kept inside the work
// area), and what the status bar hides at narrow compact widths. Pure.

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Halves round upward, as the window system expects whole pixels. */
function roundHalfUp(v: number): number {
  return Math.floor(v + 0.5);
}

function clamp(v: number, lo: number, hi: number): number {
  return Math.max(lo, Math.min(v, hi));
}

/**
 * The window rectangle after scaling by `ratio`: the size scales, the
 * bottom-right corner stays. With a work area the size is limited to it and
 * the window is moved inside it.
 */
export function scaleWindowRect(rect: Rect, ratio: number, workArea?: Rect | null): Rect {
  const newWidth = roundHalfUp(rect.width * ratio);
  const newHeight = roundHalfUp(rect.height * ratio);
  const right = rect.x + rect.width;
  const bottom = rect.y + rect.height;
  if (!workArea) return { x: right - newWidth, y: bottom - newHeight, width: newWidth, height: newHeight };
  const width = Math.min(newWidth, workArea.width);
  const height = Math.min(newHeight, workArea.height);
  return {
    x: clamp(right - width, workArea.x, workArea.x + workArea.width - width),
    y: clamp(bottom - height, workArea.y, workArea.y + workArea.height - height),
    width,
    height,
  };
}

/**
 * One step of the interface scale as the window took it: the zoom before and
 * after, how far the window's right and bottom edges moved (physical pixels)
 * and the monitor's physical pixels per logical pixel.
 */
export interface ScaleStep {
  fromScale: number;
  toScale: number;
  dRight: number;
  dBottom: number;
  pixelRatio: number;
}

/** A point's distance from the page's right and bottom edges, in page pixels. */
export interface EdgeDistance {
  right: number;
  bottom: number;
}

/**
 * Where a point must be after a scale step to stay on the same spot of the
 * screen: its distance from the page's right and bottom edges, in page
 * pixels at the new zoom, given that distance before the step. On screen a
 * page pixel is zoom × pixel ratio wide, and the page's edges move with the
 * window's.
 */
export function distanceAfterStep(before: EdgeDistance, step: ScaleStep): EdgeDistance {
  const kept = step.fromScale / step.toScale;
  const pixel = step.toScale * step.pixelRatio;
  return { right: before.right * kept + step.dRight / pixel, bottom: before.bottom * kept + step.dBottom / pixel };
}

export interface StatusBarCompactLayout {
  hideVersion: boolean;
  actionsMinimal: boolean;
  statsCountOnly: boolean;
}

/** What the status bar hides at a compact-mode width; 0 (outside compact mode) hides nothing. */
export function statusBarCompactLayout(width: number): StatusBarCompactLayout {
  const narrow = (limit: number) => width > 0 && width <= limit;
  return { hideVersion: narrow(440), actionsMinimal: narrow(320), statsCountOnly: narrow(250) };
}
