import { describe, expect, it } from 'vitest';
import { sheetArrowTarget, sheetTabTarget } from './sheetFocus';

function sheet(rows: number[]) {
  document.body.innerHTML = '';
  const filter = document.createElement('input');
  document.body.append(filter);
  const rowEls = rows.map((buttons) => {
    const row = document.createElement('div');
    for (let i = 0; i < buttons; i++) row.append(document.createElement('button'));
    document.body.append(row);
    return row;
  });
  const done = document.createElement('button');
  document.body.append(done);
  const buttonsOf = (r: HTMLElement) => [...r.querySelectorAll('button')] as HTMLElement[];
  return { filter, rowEls, done, buttonsOf };
}

describe('the sheet focus', () => {
  it('Tab wraps at both ends and brings an outside focus in', () => {
    const { filter, done } = sheet([2]);
    const controls = [filter, done];
    expect(sheetTabTarget(controls, done, false)).toBe(filter);
    expect(sheetTabTarget(controls, filter, true)).toBe(done);
    expect(sheetTabTarget(controls, filter, false)).toBeNull();
    expect(sheetTabTarget(controls, document.body, false)).toBe(filter);
    expect(sheetTabTarget(controls, document.body, true)).toBe(done);
  });

  it('the arrows move between rows keeping the button position', () => {
    const { filter, rowEls, buttonsOf } = sheet([2, 1, 2]);
    const move = (active: Element | null, down: boolean) =>
      sheetArrowTarget({ rows: rowEls, buttonsOf, filter, active, down });
    expect(move(filter, true)).toEqual({ target: buttonsOf(rowEls[0])[0], suppress: true });
    expect(move(filter, false)).toEqual({ target: null, suppress: false });
    // The second button of row 0 goes to the only button of row 1, then row 2's first.
    expect(move(buttonsOf(rowEls[0])[1], true).target).toBe(buttonsOf(rowEls[1])[0]);
    expect(move(buttonsOf(rowEls[2])[1], false).target).toBe(buttonsOf(rowEls[1])[0]);
    expect(move(buttonsOf(rowEls[0])[0], false)).toEqual({ target: filter, suppress: true });
    expect(move(buttonsOf(rowEls[2])[0], true)).toEqual({ target: null, suppress: true });
    expect(move(document.body, true)).toEqual({ target: null, suppress: false });
  });
});
