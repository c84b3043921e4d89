import { describe, expect, it } from 'vitest';
import { latestAnswer } from './latestAnswer';

describe('latestAnswer', () => {
  it.each([
    ['a lone request holds', (l: ReturnType<typeof latestAnswer>) => [l.next()], [true]],
    ['a newer request makes the older stale', (l: ReturnType<typeof latestAnswer>) => [l.next(), l.next()], [false, true]],
    ['a drop makes every request stale', (l: ReturnType<typeof latestAnswer>) => {
      const checks = [l.next(), l.current()];
      l.drop();
      return checks;
    }, [false, false]],
    ['requests joining the current one hold together', (l: ReturnType<typeof latestAnswer>) => [l.current(), l.current()], [true, true]],
    ['a joined request goes stale with the next one', (l: ReturnType<typeof latestAnswer>) => [l.current(), l.next()], [false, true]],
    ['a request after a drop holds', (l: ReturnType<typeof latestAnswer>) => {
      l.drop();
      return [l.current()];
    }, [true]],
  ])('%s', (_name, run, expected) => {
    const latest = latestAnswer();
    expect(run(latest).map((check) => check())).toEqual(expected);
  });

  it('counts requests and drops, not joins', () => {
    const latest = latestAnswer();
    expect(latest.count).toBe(0);
    latest.next();
    latest.current();
    latest.drop();
    expect(latest.count).toBe(2);
  });
});
