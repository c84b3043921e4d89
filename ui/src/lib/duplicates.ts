// The duplicates view's pure rules: which groups pass the view's filters, the
// option lists of its pills, the order by folder, the alternate shading, the
// checks with their Shift ranges, the deletion groups and the texts of its
// summary and confirmation.
import type { DuplicateDeleteGroup, DuplicateLevel, DuplicateRow } from '../api/records';
import { parentPath } from './paths';

export interface DuplicateFilters {
  level: 'all' | DuplicateLevel;
  groupSize: number | null;
  folder: string | null;
}

export type FolderSort = 'none' | 'asc' | 'desc';

export interface DuplicateTotals {
  files: number;
  groups: number;
  skippedNull: number;
}

export interface DuplicateStats {
  files: number;
  groups: number;
}

/** Local-storage key of the markup-transfer switch ("true" or "false"). */
export const TRANSFER_KEY = 'tolvy_duplicates_transfer';

export const initialDuplicateFilters = (): DuplicateFilters => ({ level: 'all', groupSize: null, folder: null });

const collator = new Intl.Collator();
export const compareText = (a: string, b: string): number => collator.compare(a, b);
const formatCount = (n: number): string => n.toLocaleString();

export const folderOf = (row: { path: string }): string => parentPath(row.path);

/** Rows per group of the answer. */
export function groupSizesOf(rows: readonly DuplicateRow[]): Map<number, number> {
  const sizes = new Map<number, number>();
  for (const row of rows) sizes.set(row.groupIndex, (sizes.get(row.groupIndex) ?? 0) + 1);
  return sizes;
}

/**
 * The rows whose groups pass the filters, in answer order; `ignore` leaves one
 * condition out (for the option list of that condition's pill). Each
 * condition keeps or drops whole groups.
 */
export function filterDuplicates(
  rows: readonly DuplicateRow[],
  filters: DuplicateFilters,
  ignore?: keyof DuplicateFilters,
): DuplicateRow[] {
  const sizes = groupSizesOf(rows);
  let inFolder: Set<number> | null = null;
  if (filters.folder !== null && ignore !== 'folder') {
    inFolder = new Set();
    for (const row of rows) if (folderOf(row) === filters.folder) inFolder.add(row.groupIndex);
  }
  return rows.filter(
    (row) =>
      (ignore === 'level' || filters.level === 'all' || row.level === filters.level) &&
      (ignore === 'groupSize' || filters.groupSize === null || sizes.get(row.groupIndex) === filters.groupSize) &&
      (inFolder === null || inFolder.has(row.groupIndex)),
  );
}

const byFolderThenName = (a: DuplicateRow, b: DuplicateRow) =>
  compareText(folderOf(a), folderOf(b)) || compareText(a.name, b.name);

/** Groups by folder: copies inside a group always ascending, the groups by their first copy. */
export function sortByFolder(rows: readonly DuplicateRow[], order: FolderSort): DuplicateRow[] {
  if (order === 'none') return [...rows];
  const groups = new Map<number, DuplicateRow[]>();
  for (const row of rows) {
    const group = groups.get(row.groupIndex);
    if (group) group.push(row);
    else groups.set(row.groupIndex, [row]);
  }
  const sign = order === 'asc' ? 1 : -1;
  const sorted = [...groups.values()].map((g) => [...g].sort(byFolderThenName));
  sorted.sort((a, b) => sign * byFolderThenName(a[0], b[0]));
  return sorted.flat();
}

/** Alternate groups in the final order: the first shown plain, the second shaded, … */
export function shadedGroups(rows: readonly DuplicateRow[]): Map<number, boolean> {
  const alt = new Map<number, boolean>();
  let counter = -1;
  let previous: number | null = null;
  for (const row of rows) {
    if (row.groupIndex !== previous) counter += 1;
    previous = row.groupIndex;
    alt.set(row.id, counter % 2 === 1);
  }
  return alt;
}

export function statsOf(rows: readonly DuplicateRow[]): DuplicateStats {
  return { files: rows.length, groups: new Set(rows.map((r) => r.groupIndex)).size };
}

/** Distinct sizes of the groups that pass the level and folder filters, ascending. */
export function groupSizeOptions(rows: readonly DuplicateRow[], filters: DuplicateFilters): number[] {
  const sizes = groupSizesOf(rows);
  const kept = new Set(filterDuplicates(rows, filters, 'groupSize').map((r) => sizes.get(r.groupIndex) as number));
  return [...kept].sort((a, b) => a - b);
}

/** Folders of the rows that pass the level and group-size filters: most rows first, ties by name. */
export function folderOptions(
  rows: readonly DuplicateRow[],
  filters: DuplicateFilters,
): { folder: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const row of filterDuplicates(rows, filters, 'folder')) {
    const folder = folderOf(row);
    counts.set(folder, (counts.get(folder) ?? 0) + 1);
  }
  return [...counts.entries()]
    .map(([folder, count]) => ({ folder, count }))
    .sort((a, b) => b.count - a.count || compareText(a.folder, b.folder));
}

/** The levels present among the rows that pass the group-size and folder filters, green first. */
export function levelOptions(rows: readonly DuplicateRow[], filters: DuplicateFilters): DuplicateLevel[] {
  const present = new Set(filterDuplicates(rows, filters, 'level').map((r) => r.level));
  return (['green', 'yellow'] as const).filter((l) => present.has(l));
}

export interface CheckState {
  checks: Set<number>;
  anchor: number | null;
}

/** A click in the check cell: the row flips, and becomes the anchor. */
export function toggleCheck(listedIds: readonly number[], state: CheckState, index: number): CheckState {
  const id = listedIds[index];
  if (id === undefined) return state;
  const checks = new Set(state.checks);
  if (checks.has(id)) checks.delete(id);
  else checks.add(id);
  return { checks, anchor: id };
}

/** A Shift-click: every row from the anchor's to this one is checked (never unchecked). */
export function checkRange(listedIds: readonly number[], state: CheckState, index: number): CheckState {
  const id = listedIds[index];
  if (id === undefined) return state;
  const anchorIndex = state.anchor === null ? -1 : listedIds.indexOf(state.anchor);
  if (anchorIndex < 0) return toggleCheck(listedIds, state, index);
  const checks = new Set(state.checks);
  const from = Math.min(anchorIndex, index);
  const to = Math.max(anchorIndex, index);
  for (let i = from; i <= to; i++) checks.add(listedIds[i]);
  return { checks, anchor: id };
}

/**
 * One group per listed group with a checked copy: the checked copies to
 * delete, the listed unchecked ones as survivors, in list order.
 */
export function deleteGroupsOf(
  listed: readonly { id: number }[],
  groupOf: (id: number) => number | undefined,
  checks: ReadonlySet<number>,
): DuplicateDeleteGroup[] {
  const groups = new Map<number, DuplicateDeleteGroup>();
  for (const row of listed) {
    const group = groupOf(row.id);
    if (group === undefined) continue;
    let entry = groups.get(group);
    if (!entry) {
      entry = { deleteIds: [], survivorIds: [] };
      groups.set(group, entry);
    }
    (checks.has(row.id) ? entry.deleteIds : entry.survivorIds).push(row.id);
  }
  return [...groups.values()].filter((g) => g.deleteIds.length > 0);
}

const files = (n: number) => (n === 1 ? '1 file' : `${formatCount(n)} files`);
const groupsText = (n: number) => (n === 1 ? '1 group' : `${formatCount(n)} groups`);

/** The message shown once per search. */
export function duplicateSearchSummary(totals: DuplicateTotals): { text: string; kind: 'error' | 'success' } {
  let text = totals.files === 0 ? 'No duplicates found.' : `Found ${files(totals.files)} in ${groupsText(totals.groups)}.`;
  if (totals.skippedNull > 0) {
    text +=
      ` ${files(totals.skippedNull)} stayed out of the search — Tolvy does not know their peak and RMS yet.` +
      ' Run Rescan to measure them.';
  }
  return { text, kind: totals.skippedNull > 0 ? 'error' : 'success' };
}

/** The bar's summary of what is listed. */
export function duplicateBarSummary(totals: DuplicateTotals, stats: DuplicateStats): string {
  if (totals.files === 0) return 'No duplicates found';
  if (stats.files === 0) return `Nothing matches these filters — ${formatCount(totals.groups)} groups found`;
  if (stats.groups === totals.groups) return `${formatCount(stats.files)} files in ${formatCount(stats.groups)} groups`;
  return `${formatCount(stats.files)} files in ${formatCount(stats.groups)} of ${formatCount(totals.groups)} groups`;
}

/** The question before a removal. */
export function removalQuestion(
  mode: 'library_only' | 'trash',
  count: number,
  transfer: boolean,
  orphanGroups: number,
): string {
  const first =
    mode === 'library_only'
      ? `Remove ${count} file(s) from the library? They stay on disk, and a rescan of their folder brings them back into the library — but bare, without what you see here.`
      : `Move ${count} file(s) to the trash?`;
  const second = transfer
    ? 'Their tags, favorite marks, comments and categories move to the copies you keep.'
    : 'Their tags, favorite marks, comments and categories are lost.';
  const third = orphanGroups > 0 ? ` ${orphanGroups} group(s) lose every copy — nothing of them stays in the library.` : '';
  return `${first} ${second}${third}`;
}
