import { describe, expect, it } from 'vitest';
import { formatScalePercent, nextUiScale, previousUiScale, snapUiScale, windowTitleForScale } from './uiScale';

describe('snapUiScale', () => {
  it.each<[string, unknown, number]>([
    ['a step stays', 1.25, 1.25],
    ['nearer the smaller step', 0.85, 0.8],
    ['just above 100 %', 1.05, 1],
    ['between 110 and 125 %', 1.2, 1.25],
    ['above the largest', 2, 1.5],
    ['below the smallest', 0, 0.8],
    ['a tie between 90 and 100 % keeps 90 %', 0.95, 0.9],
    ['a tie between 110 and 125 % keeps 110 %', 1.175, 1.1],
    ['a tie between 125 and 150 % keeps 125 %', 1.375, 1.25],
    ['negative infinity', Number.NEGATIVE_INFINITY, 1],
    ['null', null, 1],
    ['not a number', Number.NaN, 1],
    ['infinite', Number.POSITIVE_INFINITY, 1],
    ['text', '1.25', 1],
    ['missing', undefined, 1],
  ])('%s', (_name, value, expected) => {
    expect(snapUiScale(value)).toBe(expected);
  });
});

describe('stepping', () => {
  it.each([
    ['up from 100 %', 1, 1.1, 0.9],
    ['at the largest', 1.5, 1.5, 1.25],
    ['at the smallest', 0.8, 0.9, 0.8],
  ])('%s', (_name, value, next, previous) => {
    expect(nextUiScale(value)).toBe(next);
    expect(previousUiScale(value)).toBe(previous);
  });
});

describe('window title', () => {
  it.each([
    ['100 % is the title alone', 1, 'Tolvy'],
    ['90 %', 0.9, 'Tolvy [90%]'],
    ['125 %', 1.25, 'Tolvy [125%]'],
    ['a value between steps is snapped', 1.2, 'Tolvy [125%]'],
  ])('%s', (_name, value, expected) => {
    expect(windowTitleForScale('Tolvy', value)).toBe(expected);
  });

  it('formats every step as a whole percentage', () => {
    expect([0.8, 0.9, 1, 1.1, 1.25, 1.5].map(formatScalePercent)).toEqual([
      '80%',
      '90%',
      '100%',
      '110%',
      '125%',
      '150%',
    ]);
  });
});
