// The excluded-folders sheet's texts: a row's name and parent, the filter,
// the count beside it and the footer. Pure functions.
import type { ExcludedFolderDto } from '../api/records';
import { baseName, parentPath } from './paths';
import { readableName } from './readableName';

export interface ExcludedRow extends ExcludedFolderDto {
  name: string;
  parent: string;
}

export type PendingKind = 'returns' | 'removed';
export interface PendingExclusion {
  kind: PendingKind;
  excludedAt: number;
}

export function excludedRow(dto: ExcludedFolderDto): ExcludedRow {
  const trimmed = dto.path.replace(/[\\/]+$/, '');
  const whole = trimmed === '' || /^[A-Za-z]:$/.test(trimmed) || !/[\\/]/.test(trimmed);
  return whole
    ? { ...dto, name: readableName(dto.path), parent: '' }
    : { ...dto, name: readableName(baseName(trimmed)), parent: readableName(parentPath(trimmed)) };
}

export function shownExcludedRows(rows: readonly ExcludedRow[], filterText: string): ExcludedRow[] {
  const needle = filterText.trim().toLowerCase();
  if (needle === '') return [...rows];
  return rows.filter((r) => `${r.name} ${r.parent}`.toLowerCase().includes(needle));
}

export function excludedCountText(shown: number, total: number, filterText: string): string {
  if (filterText.trim() !== '') return `${shown} of ${total}`;
  return `${total} ${total === 1 ? 'folder' : 'folders'}`;
}

export function excludedFooterText(
  rows: readonly ExcludedRow[],
  pending: ReadonlyMap<string, PendingExclusion>,
): string {
  const kinds = [...pending.values()].map((p) => p.kind);
  const returns = kinds.filter((k) => k === 'returns').length;
  if (returns > 0) return `${returns} ${returns === 1 ? 'folder' : 'folders'} will return with the next Rescan`;
  const removed = kinds.filter((k) => k === 'removed').length;
  if (removed > 0) return `${removed} removed from list`;
  const gone = rows.filter((r) => !r.existsOnDisk).length;
  if (gone > 0) return `${gone} not found on disk`;
  return '';
}
