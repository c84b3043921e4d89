import { describe, expect, it } from 'vitest';
import type { DuplicateRow } from '../api/records';
import { fileRow } from '../testing/fileRow';
import {
  checkRange,
  deleteGroupsOf,
  duplicateBarSummary,
  duplicateSearchSummary,
  filterDuplicates,
  folderOptions,
  groupSizeOptions,
  initialDuplicateFilters,
  levelOptions,
  removalQuestion,
  shadedGroups,
  sortByFolder,
  toggleCheck,
} from './duplicates';

const row = (id: number, groupIndex: number, path: string, level: 'green' | 'yellow' = 'green'): DuplicateRow => ({
  ...fileRow(id),
  path,
  name: path.slice(path.lastIndexOf('/') + 1),
  groupIndex,
  level,
});

// Group 0 (green, 2 copies): /a and /b. Group 1 (yellow, 3): /b, /c, /c.
// Group 2 (green, 2): /c and /d.
const answer = [
  row(1, 0, '/a/kick.wav'),
  row(2, 0, '/b/kick.wav'),
  row(3, 1, '/b/snare.wav', 'yellow'),
  row(4, 1, '/c/snare 2.wav', 'yellow'),
  row(5, 1, '/c/snare copy.wav', 'yellow'),
  row(6, 2, '/c/hat.wav'),
  row(7, 2, '/d/hat.wav'),
];
const ids = (rows: DuplicateRow[]) => rows.map((r) => r.id);
const f = (patch: Partial<ReturnType<typeof initialDuplicateFilters>>) => ({ ...initialDuplicateFilters(), ...patch });

describe('the duplicates builder keeps whole groups', () => {
  it.each([
    ['no filter keeps every row', f({}), [1, 2, 3, 4, 5, 6, 7]],
    ['green keeps both green groups', f({ level: 'green' }), [1, 2, 6, 7]],
    ['a group size keeps the groups of that size', f({ groupSize: 3 }), [3, 4, 5]],
    ['a folder keeps every group with a copy there, with all its copies', f({ folder: '/b' }), [1, 2, 3, 4, 5]],
    ['folder and level together', f({ folder: '/c', level: 'green' }), [6, 7]],
    ['nothing left', f({ folder: '/a', level: 'yellow' }), []],
  ])('%s', (_name, filters, expected) => {
    expect(ids(filterDuplicates(answer, filters))).toEqual(expected);
  });

  it('offers in each pill only what the other two filters leave', () => {
    const three = f({ groupSize: 3 });
    expect(levelOptions(answer, three)).toEqual(['yellow']);
    expect(folderOptions(answer, three)).toEqual([
      { folder: '/c', count: 2 },
      { folder: '/b', count: 1 },
    ]);
    expect(groupSizeOptions(answer, f({ level: 'green' }))).toEqual([2]);
    expect(groupSizeOptions(answer, f({}))).toEqual([2, 3]);
  });

  it('orders copies inside a group ascending even when the groups go descending', () => {
    const rows = sortByFolder(answer, 'desc');
    expect(ids(rows)).toEqual([6, 7, 3, 4, 5, 1, 2]);
    expect(ids(sortByFolder(answer, 'asc'))).toEqual([1, 2, 3, 4, 5, 6, 7]);
  });

  it('shades every second group in the final order', () => {
    const alt = shadedGroups(sortByFolder(answer, 'desc'));
    expect([6, 7, 3, 4, 5, 1, 2].map((id) => alt.get(id))).toEqual([false, false, true, true, true, false, false]);
  });
});

describe('checks', () => {
  const listed = [1, 2, 3, 4, 5];
  const none = { checks: new Set<number>(), anchor: null };

  it.each([
    ['a Shift-click without an anchor toggles that one row', none, 2, [3], 3],
    ['a Shift-click after a check ticks the range', { checks: new Set([2]), anchor: 2 }, 4, [2, 3, 4, 5], 5],
    ['a range upwards', { checks: new Set([5]), anchor: 5 }, 1, [2, 3, 4, 5], 2],
    ['a range never unticks', { checks: new Set([2, 3, 4]), anchor: 2 }, 3, [2, 3, 4], 4],
    ['an anchor no longer listed toggles', { checks: new Set([9]), anchor: 9 }, 0, [9, 1], 1],
    ['an index past the list changes nothing', { checks: new Set([2]), anchor: 2 }, 7, [2], 2],
  ])('%s', (_name, state, index, checked, anchor) => {
    const next = checkRange(listed, state as { checks: Set<number>; anchor: number | null }, index);
    expect([...next.checks].sort()).toEqual([...checked].sort());
    expect(next.anchor).toBe(anchor);
  });

  it('a plain click flips the row and moves the anchor', () => {
    const once = toggleCheck(listed, none, 1);
    expect([...once.checks]).toEqual([2]);
    const twice = toggleCheck(listed, once, 1);
    expect([...twice.checks]).toEqual([]);
    expect(twice.anchor).toBe(2);
  });
});

describe('deletion groups', () => {
  const groupOf = new Map(answer.map((r) => [r.id, r.groupIndex]));
  it('puts checked copies to delete and the listed rest as survivors; unchecked groups stay out', () => {
    expect(deleteGroupsOf(answer, (id) => groupOf.get(id), new Set([2, 3, 4, 5]))).toEqual([
      { deleteIds: [2], survivorIds: [1] },
      { deleteIds: [3, 4, 5], survivorIds: [] },
    ]);
  });
  it('leaves out a checked copy that is no longer listed', () => {
    const listed = answer.filter((r) => r.id !== 2);
    expect(deleteGroupsOf(listed, (id) => groupOf.get(id), new Set([2, 6]))).toEqual([
      { deleteIds: [6], survivorIds: [7] },
    ]);
  });
});

describe('texts', () => {
  it.each([
    [{ files: 0, groups: 0, skippedNull: 0 }, 'No duplicates found.', 'success'],
    [{ files: 5, groups: 2, skippedNull: 0 }, 'Found 5 files in 2 groups.', 'success'],
    [
      { files: 2, groups: 1, skippedNull: 1 },
      'Found 2 files in 1 group. 1 file stayed out of the search — Tolvy does not know their peak and RMS yet. Run Rescan to measure them.',
      'error',
    ],
  ])('search summary of %o', (totals, text, kind) => {
    expect(duplicateSearchSummary(totals)).toEqual({ text, kind });
  });

  it.each([
    [{ files: 0, groups: 0, skippedNull: 0 }, { files: 0, groups: 0 }, 'No duplicates found'],
    [{ files: 7, groups: 3, skippedNull: 0 }, { files: 0, groups: 0 }, 'Nothing matches these filters — 3 groups found'],
    [{ files: 7, groups: 3, skippedNull: 0 }, { files: 7, groups: 3 }, '7 files in 3 groups'],
    [{ files: 7, groups: 3, skippedNull: 0 }, { files: 4, groups: 2 }, '4 files in 2 of 3 groups'],
  ])('bar summary', (totals, stats, text) => {
    expect(duplicateBarSummary(totals, stats)).toBe(text);
  });

  it('adds the orphan sentence only when a group loses every copy', () => {
    expect(removalQuestion('trash', 3, true, 0)).toBe(
      'Move 3 file(s) to the trash? Their tags, favorite marks, comments and categories move to the copies you keep.',
    );
    expect(removalQuestion('library_only', 2, false, 1)).toBe(
      'Remove 2 file(s) from the library? They stay on disk, and a rescan of their folder brings them back into the library — but bare, without what you see here. Their tags, favorite marks, comments and categories are lost. 1 group(s) lose every copy — nothing of them stays in the library.',
    );
  });
});
