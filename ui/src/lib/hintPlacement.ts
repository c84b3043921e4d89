// Where a hover hint's card goes: below its control when it fits there or
// when there is at least as much room below as above, else above; centred
// on the control and kept inside the window's margins. Pure.

export const HINT_MARGIN = 8;
export const HINT_GAP = 8;

export interface AnchorRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface HintPlacement {
  left: number;
  top: number;
  side: 'below' | 'above';
}

function clamp(v: number, lo: number, hi: number): number {
  return Math.max(lo, Math.min(v, hi));
}

export function placeHint(
  anchor: AnchorRect,
  card: { width: number; height: number },
  view: { width: number; height: number },
): HintPlacement {
  const roomBelow = view.height - (anchor.top + anchor.height) - HINT_GAP - HINT_MARGIN;
  const roomAbove = anchor.top - HINT_GAP - HINT_MARGIN;
  const side = roomBelow >= card.height || roomBelow >= roomAbove ? 'below' : 'above';
  const rawTop = side === 'below' ? anchor.top + anchor.height + HINT_GAP : anchor.top - HINT_GAP - card.height;
  const left = clamp(anchor.left + anchor.width / 2 - card.width / 2, HINT_MARGIN, view.width - HINT_MARGIN - card.width);
  const top = clamp(rawTop, HINT_MARGIN, view.height - HINT_MARGIN - card.height);
  return { left, top, side };
}
