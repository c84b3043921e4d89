import { describe, expect, it } from 'vitest';
import { distanceAfterStep, scaleWindowRect, statusBarCompactLayout, type Rect } from './windowRect';

const WORK: Rect = { x: 0, y: 0, width: 1920, height: 1040 };

describe('scaleWindowRect', () => {
  it.each<[string, Rect, number, Rect | null, Rect]>([
    ['grows around the bottom-right corner', { x: 400, y: 200, width: 1200, height: 700 }, 1.25, null,
      { x: 100, y: 25, width: 1500, height: 875 }],
    ['shrinks back to where it was', { x: 100, y: 25, width: 1500, height: 875 }, 0.8, null,
      { x: 400, y: 200, width: 1200, height: 700 }],
    ['halves round upward', { x: 0, y: 0, width: 101, height: 51 }, 0.5, null,
      { x: 50, y: 25, width: 51, height: 26 }],
    ['without a work area it may leave the screen', { x: 10, y: 10, width: 1200, height: 700 }, 1.5, null,
      { x: -590, y: -340, width: 1800, height: 1050 }],
    ['clamped at the left and top edges', { x: 10, y: 10, width: 1200, height: 700 }, 1.25, WORK,
      { x: 0, y: 0, width: 1500, height: 875 }],
    ['limited to the work area size', { x: 300, y: 100, width: 1600, height: 900 }, 1.5, WORK,
      { x: 0, y: 0, width: 1920, height: 1040 }],
    ['clamped at the right and bottom edges', { x: 1500, y: 800, width: 1000, height: 600 }, 0.8, WORK,
      { x: 1120, y: 560, width: 800, height: 480 }],
    ['a work area away from the origin', { x: 1930, y: 30, width: 1000, height: 600 }, 1.25,
      { x: 1920, y: 24, width: 1280, height: 1000 },
      { x: 1920, y: 24, width: 1250, height: 750 }],
    ['inside the work area it keeps the corner', { x: 500, y: 300, width: 1000, height: 600 }, 1.1, WORK,
      { x: 400, y: 240, width: 1100, height: 660 }],
  ])('%s', (_name, rect, ratio, area, expected) => {
    expect(scaleWindowRect(rect, ratio, area)).toEqual(expected);
  });
});

describe('statusBarCompactLayout', () => {
  it.each<[number, boolean, boolean, boolean]>([
    [0, false, false, false],
    [441, false, false, false],
    [440, true, false, false],
    [321, true, false, false],
    [320, true, true, false],
    [251, true, true, false],
    [250, true, true, true],
    [1, true, true, true],
  ])('width %d', (width, hideVersion, actionsMinimal, statsCountOnly) => {
    expect(statusBarCompactLayout(width)).toEqual({ hideVersion, actionsMinimal, statsCountOnly });
  });
});

describe('distanceAfterStep', () => {
  // A point 40 px from the right and 300 px from the bottom of a page in a
  // 1200 × 700 window whose right edge stands at x = 1600, bottom at y = 900.
  const screenX = (right: number, edge: number, scale: number, ratio = 1) => edge - right * scale * ratio;
  it.each<[string, number, number, number, number, number]>([
    // name, from, to, window right edge after, bottom edge after, pixel ratio
    ['the corner kept, zoomed in', 1, 1.25, 1600, 900, 1],
    ['the corner kept, zoomed out', 1.25, 1.1, 1600, 900, 1],
    ['grown right and down from the screen corner', 1, 1.1, 1720, 970, 1],
    ['on a monitor of two physical pixels per logical one', 1.1, 1.25, 1960, 1110, 2],
  ])('%s: the point stays on its spot of the screen', (_name, from, to, right, bottom, ratio) => {
    const before = { right: 40, bottom: 300 };
    const step = { fromScale: from, toScale: to, dRight: right - 1600, dBottom: bottom - 900, pixelRatio: ratio };
    const after = distanceAfterStep(before, step);
    expect(screenX(after.right, right, to, ratio)).toBeCloseTo(screenX(before.right, 1600, from, ratio), 9);
    expect(screenX(after.bottom, bottom, to, ratio)).toBeCloseTo(screenX(before.bottom, 900, from, ratio), 9);
  });
});
