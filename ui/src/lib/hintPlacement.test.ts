import { describe, expect, it } from 'vitest';
import { placeHint } from './hintPlacement';

const VIEW = { width: 1000, height: 600 };
const CARD = { width: 200, height: 100 };

describe('placeHint', () => {
  it.each<[string, { left: number; top: number; width: number; height: number }, { width: number; height: number },
    { left: number; top: number; side: 'below' | 'above' }]>([
    ['below a control with room', { left: 400, top: 100, width: 40, height: 20 }, CARD,
      { left: 320, top: 128, side: 'below' }],
    ['above a control near the bottom edge', { left: 400, top: 550, width: 40, height: 20 }, CARD,
      { left: 320, top: 442, side: 'above' }],
    ['exactly enough room below stays below', { left: 400, top: 464, width: 40, height: 20 }, CARD,
      { left: 320, top: 492, side: 'below' }],
    ['clamped at the left margin', { left: 0, top: 100, width: 20, height: 20 }, CARD,
      { left: 8, top: 128, side: 'below' }],
    ['clamped at the right margin', { left: 980, top: 100, width: 20, height: 20 }, CARD,
      { left: 792, top: 128, side: 'below' }],
    ['more room above than below but too little either way: above, clamped to the top margin',
      { left: 400, top: 400, width: 40, height: 20 }, { width: 200, height: 450 },
      { left: 320, top: 8, side: 'above' }],
    ['equal room stays below', { left: 400, top: 290, width: 40, height: 20 }, { width: 200, height: 400 },
      { left: 320, top: 192, side: 'below' }],
    ['a card wider than the window sits at the margin', { left: 400, top: 100, width: 40, height: 20 },
      { width: 1200, height: 50 }, { left: 8, top: 128, side: 'below' }],
  ])('%s', (_name, anchor, card, expected) => {
    expect(placeHint(anchor, card, VIEW)).toEqual(expected);
  });
});
