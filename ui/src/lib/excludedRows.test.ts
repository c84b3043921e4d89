import { describe, expect, it } from 'vitest';
import { excludedCountText, excludedFooterText, excludedRow, shownExcludedRows, type PendingExclusion } from './excludedRows';

const dto = (path: string, existsOnDisk = true) => ({ path, excludedAt: 100, existsOnDisk });

describe('excluded rows', () => {
  it.each([
    ['D:\\', 'D:\\', ''],
    ['C:\\Samples\\Old', 'Old', 'C:\\Samples'],
    ['/home/me/Samples/Old/', 'Old', '/home/me/Samples'],
    ['/Old', 'Old', '/'],
    ['Loose', 'Loose', ''],
  ])('%s has the name %s and the parent %s', (path, name, parent) => {
    expect(excludedRow(dto(path))).toMatchObject({ name, parent });
  });

  it('filters by name and parent, and counts what it shows', () => {
    const rows = ['/lib/Drums/Old', '/lib/Loops/Spare', '/archive/Vocals'].map((p) => excludedRow(dto(p)));
    expect(shownExcludedRows(rows, '  LOOPS ').map((r) => r.name)).toEqual(['Spare']);
    expect(shownExcludedRows(rows, '').length).toBe(3);
    expect(excludedCountText(1, 3, 'loops')).toBe('1 of 3');
    expect(excludedCountText(3, 3, '  ')).toBe('3 folders');
    expect(excludedCountText(1, 1, '')).toBe('1 folder');
  });

  it('the footer tells returns before removals before folders gone from disk', () => {
    const rows = [excludedRow(dto('/a')), excludedRow(dto('/b')), excludedRow(dto('/gone', false))];
    const pending = (entries: [string, PendingExclusion['kind']][]) =>
      new Map(entries.map(([p, kind]) => [p, { kind, excludedAt: 1 }]));
    expect(excludedFooterText(rows, pending([['/a', 'returns'], ['/b', 'returns'], ['/gone', 'removed']]))).toBe(
      '2 folders will return with the next Rescan',
    );
    expect(excludedFooterText(rows, pending([['/a', 'returns']]))).toBe('1 folder will return with the next Rescan');
    expect(excludedFooterText(rows, pending([['/gone', 'removed']]))).toBe('1 removed from list');
    expect(excludedFooterText(rows, new Map())).toBe('1 not found on disk');
    expect(excludedFooterText(rows.slice(0, 2), new Map())).toBe('');
  });
});
