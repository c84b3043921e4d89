import { describe, expect, it } from 'vitest';
import { RowSlots } from './rowSlots';

const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, k) => from + k);

describe('RowSlots', () => {
  it.each([
    // name, placements in turn, slots of the last placement, elements made
    ['first rows take slots in order', [range(0, 4)], [0, 1, 2, 3, 4], 5],
    ['one row down: the row that left hands over its slot', [range(0, 4), range(1, 5)], [1, 2, 3, 4, 0], 5],
    ['one row up again', [range(0, 4), range(1, 5), range(0, 4)], [0, 1, 2, 3, 4], 5],
    ['a jump reuses every slot', [range(0, 4), range(500, 504)], [0, 1, 2, 3, 4], 5],
    ['a longer range adds slots after the free ones', [range(0, 2), range(1, 5)], [1, 2, 0, 3, 4], 5],
    ['a shorter range keeps its rows where they were', [range(0, 4), range(3, 4)], [3, 4], 5],
    ['freed slots are taken lowest first', [range(0, 4), range(3, 4), range(3, 7)], [3, 4, 0, 1, 2], 5],
  ] as const)('%s', (_name, placements, last, made) => {
    const slots = new RowSlots();
    let out: number[] = [];
    for (const p of placements) out = slots.place(p);
    expect(out).toEqual(last);
    expect(slots.size).toBe(made);
    expect(new Set(out).size).toBe(out.length);
  });

  it('a long scroll never makes more elements than the widest range', () => {
    const slots = new RowSlots();
    for (let top = 0; top < 3000; top += 3) {
      const out = slots.place(range(top, top + 40));
      expect(new Set(out).size).toBe(41);
    }
    expect(slots.size).toBe(41);
  });
});
