import { describe, expect, it } from 'vitest';
import type { FileDto } from '../api/records';
import { fileRow } from '../testing/fileRow';
import { useArrowAudition } from './useArrowAudition';

// A list of rows, the active file and a player that takes every cue (unless
// told not to) and keeps the `shown` callbacks for the test to call, as the
// sound of each row would start.
function setup(opts: { takes?: (row: FileDto) => boolean; rows?: number } = {}) {
  const rows = Array.from({ length: opts.rows ?? 5 }, (_, i) => fileRow(i + 1));
  const state = { active: null as FileDto | null, selected: [] as number[], scrolls: 0, uncues: 0 };
  const cues: { row: FileDto; shown: () => void }[] = [];
  const log: string[] = [];
  const activeIndex = () => (state.active ? rows.findIndex((r) => r.id === state.active!.id) : -1);
  const arrows = useArrowAudition({
    rows: () => rows,
    activeFile: () => state.active,
    activeIndex,
    stepTarget: (step, from) => {
      const start = from === -1 ? (step > 0 ? -1 : 0) : from;
      return Math.min(Math.max(start + step, 0), Math.max(rows.length - 1, 0));
    },
    selectFile: (i) => {
      state.active = rows[i];
      state.selected.push(rows[i].id);
      log.push(`select ${rows[i].id}`);
    },
    scrollActiveIntoView: () => void (state.scrolls += 1),
    cue: (row, shown) => {
      if (opts.takes && !opts.takes(row)) return false;
      cues.push({ row, shown });
      log.push(`cue ${row.id}`);
      return true;
    },
    uncue: () => void (state.uncues += 1),
  });
  return { arrows, rows, state, cues, log };
}

describe('the arrow keys under autoplay', () => {
  it('hand the row to the player first and select it once its sound started', () => {
    const t = setup();
    t.arrows.navigate(1);
    expect(t.log).toEqual(['cue 1']);
    expect(t.state.active).toBeNull();
    t.cues[0].shown();
    expect(t.log).toEqual(['cue 1', 'select 1']);
    expect(t.state.scrolls).toBe(1);
  });

  it('presses before the sound started move on from the row pressed last, and only the last is selected', () => {
    const t = setup();
    t.arrows.navigate(1);
    t.arrows.navigate(1);
    t.arrows.navigate(1);
    t.arrows.navigate(-1);
    expect(t.cues.map((c) => c.row.id)).toEqual([1, 2, 3, 2]);
    // The sounds of rows left behind never select them.
    t.cues[0].shown();
    t.cues[2].shown();
    expect(t.state.active).toBeNull();
    t.cues[3].shown();
    expect(t.state.selected).toEqual([2]);
  });

  it('a press at the end of the list keeps the row on its way', () => {
    const t = setup({ rows: 2 });
    t.arrows.navigate(1);
    t.arrows.navigate(1);
    t.arrows.navigate(1);
    expect(t.cues.map((c) => c.row.id)).toEqual([1, 2]);
    t.cues[1].shown();
    expect(t.state.active?.id).toBe(2);
  });

  it('a selection made meanwhile (a click) wins: the press is dropped and the player follows the active file', () => {
    const t = setup();
    t.arrows.navigate(1);
    t.state.active = t.rows[4];
    t.cues[0].shown();
    expect(t.state.active.id).toBe(5);
    expect(t.state.uncues).toBe(1);
    // The next press moves on from the clicked row.
    t.arrows.navigate(-1);
    expect(t.cues[t.cues.length - 1].row.id).toBe(4);
  });

  it('a row the player does not take ahead is selected at once, from where the presses landed', () => {
    const t = setup({ takes: (row) => row.id !== 3 });
    t.arrows.navigate(1);
    t.arrows.navigate(1);
    t.arrows.navigate(1);
    expect(t.log).toEqual(['cue 1', 'cue 2', 'select 3']);
    // The earlier press's sound comes late and selects nothing.
    t.cues[1].shown();
    expect(t.state.selected).toEqual([3]);
  });

  it('a player that shows at once (a load that failed at the start) selects at once', () => {
    const t = setup();
    const arrows = useArrowAudition({
      rows: () => t.rows,
      activeFile: () => t.state.active,
      activeIndex: () => -1,
      stepTarget: () => 0,
      selectFile: (i) => void (t.state.active = t.rows[i]),
      scrollActiveIntoView: () => {},
      cue: (_row, shown) => {
        shown();
        return true;
      },
      uncue: () => {},
    });
    arrows.navigate(1);
    expect(t.state.active?.id).toBe(1);
  });

  it('flush makes the waiting selection before a key that acts on the active file', () => {
    const t = setup();
    t.arrows.navigate(1);
    t.arrows.flush();
    expect(t.state.active?.id).toBe(1);
    t.cues[0].shown();
    expect(t.state.selected).toEqual([1]);
  });

  it('without autoplay every press selects at once, as the list would', () => {
    const t = setup({ takes: () => false });
    t.arrows.navigate(1);
    t.arrows.navigate(1);
    t.arrows.navigate(-1);
    expect(t.log).toEqual(['select 1', 'select 2', 'select 1']);
    expect(t.state.scrolls).toBe(3);
  });
});
