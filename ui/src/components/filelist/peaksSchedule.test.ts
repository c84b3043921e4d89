import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPeaksSchedule } from './peaksSchedule';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const ids = (top: number) => Array.from({ length: 40 }, (_, k) => 1000 + top + k);

describe('createPeaksSchedule', () => {
  it('asks once at the start of a continuous scroll and once where it rests, never per frame', () => {
    const asked: number[][] = [];
    const schedule = createPeaksSchedule((x) => asked.push(x), 120);
    // Five seconds at 60 frames a second, three rows a frame.
    for (let frame = 0; frame < 300; frame++) {
      schedule.drawn(ids(frame * 3));
      vi.advanceTimersByTime(16);
    }
    expect(asked).toHaveLength(1);
    vi.advanceTimersByTime(120);
    expect(asked).toEqual([ids(0), ids(299 * 3)]);
  });

  it('asks at once for each jump after a quiet spell', () => {
    const asked: number[][] = [];
    const schedule = createPeaksSchedule((x) => asked.push(x), 120);
    for (let k = 1; k <= 10; k++) {
      schedule.drawn(ids(k * 5000));
      expect(asked).toHaveLength(k);
      vi.advanceTimersByTime(400);
    }
    expect(asked).toHaveLength(10);
  });

  it('ignores unchanged rows and an empty view, and a stop drops what waits', () => {
    const asked: number[][] = [];
    const schedule = createPeaksSchedule((x) => asked.push(x), 120);
    schedule.drawn([]);
    expect(asked).toEqual([]);
    schedule.drawn(ids(0));
    schedule.drawn(ids(0));
    vi.advanceTimersByTime(500);
    expect(asked).toEqual([ids(0)]);
    schedule.drawn(ids(3));
    vi.advanceTimersByTime(500);
    schedule.drawn(ids(6));
    schedule.drawn(ids(9));
    schedule.stop();
    vi.advanceTimersByTime(500);
    expect(asked).toEqual([ids(0), ids(3), ids(6)]);
  });
});
