// Where a popover goes beside its anchor or at a click, kept 8 px inside the
// window. Pure.
export const EDGE = 8;

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(value, high));

/**
 * Below the anchor when it then ends 8 px above the window's bottom, else
 * above it (never above 8 px); the left edge at the anchor's, kept 8 px inside.
 */
export function placeBelowOrAbove(
  anchor: Box,
  size: { width: number; height: number },
  view: { width: number; height: number },
  gap = 4,
): { left: number; top: number } {
  const below = anchor.bottom + gap;
  const top = below + size.height <= view.height - EDGE ? below : Math.max(EDGE, anchor.top - size.height - gap);
  const left = Math.max(EDGE, Math.min(anchor.left, view.width - size.width - EDGE));
  return { left, top };
}

/** Right of the anchor when it fits 8 px before the window's edge, else left of it. */
export function placeBesideAnchor(
  anchor: Box,
  size: { width: number; height: number },
  view: { width: number; height: number },
  gap = 4,
): { left: number; top: number } {
  const right = anchor.right + gap;
  const left = right + size.width <= view.width - EDGE ? right : Math.max(EDGE, anchor.left - size.width - gap);
  const top = clamp(anchor.top, EDGE, view.height - size.height - EDGE);
  return { left, top: Math.max(EDGE, top) };
}

/** A point (a click) moved so that the box stays 8 px inside the window. */
export function placeAtPoint(
  x: number,
  y: number,
  size: { width: number; height: number },
  view: { width: number; height: number },
): { left: number; top: number } {
  return {
    left: Math.max(EDGE, Math.min(x, view.width - size.width - EDGE)),
    top: Math.max(EDGE, Math.min(y, view.height - size.height - EDGE)),
  };
}
