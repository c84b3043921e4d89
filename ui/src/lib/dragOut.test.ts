import { describe, expect, it } from 'vitest';
import { pastThreshold, planDrag } from './dragOut';

const disk = (answers: Record<string, boolean | 'fail'>) => async (path: string) => {
  const a = answers[path];
  if (a === 'fail') throw 'Could not check the file';
  return a;
};

describe('what a drag carries', () => {
  it.each([
    ['every file on disk', { a: true, b: true }, ['a', 'b'], [], null],
    [
      'five rows of which two are gone',
      { a: true, b: false, c: true, d: false, e: true },
      ['a', 'c', 'e'],
      ['b', 'd'],
      '2 file(s) skipped: not on disk or could not be read.',
    ],
    ['one unreadable among present ones', { a: 'fail', b: true }, ['b'], [], '1 file(s) skipped: not on disk or could not be read.'],
    ['none on disk', { a: false, b: false }, [], ['a', 'b'], 'None of these files are on disk.'],
    ['none readable', { a: false, b: 'fail' }, [], ['a'], 'These files could not be read from disk.'],
  ] as const)('%s', async (_name, answers, kept, gone, message) => {
    const plan = await planDrag(Object.keys(answers), disk(answers as Record<string, boolean | 'fail'>));
    expect(plan).toEqual({ kept, gone, message });
  });

  it('never carries a file the checks found gone, whatever the order of the answers', async () => {
    const slow = async (p: string) => {
      await new Promise((r) => setTimeout(r, p === 'a' ? 20 : 0));
      return p !== 'a';
    };
    expect((await planDrag(['a', 'b'], slow)).kept).toEqual(['b']);
  });

  it.each([
    [{ x: 3, y: 4 }, false],
    [{ x: 4, y: 4 }, true],
    [{ x: 0, y: -6 }, true],
  ])('a move to %o starts the drag: %s', (to, starts) => {
    expect(pastThreshold({ x: 0, y: 0 }, to)).toBe(starts);
  });
});
