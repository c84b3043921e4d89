// The duplicates view's state as the files store keeps it: what the last
// `get_duplicates` answer said about each row, and the rows checked for
// removal. The files store hands it each answer and tells it when the view
// is left or rows went away.
import { ref } from 'vue';
import type { DuplicateLevel, DuplicateList, DuplicateRow } from '../api/records';

export interface DuplicateRowMeta {
  groupIndex: number;
  level: DuplicateLevel;
  alt: boolean;
}

export interface DuplicateTotals {
  files: number;
  groups: number;
  skippedNull: number;
}

const emptyTotals = (): DuplicateTotals => ({ files: 0, groups: 0, skippedNull: 0 });

export function createDuplicateState(listedIds: () => readonly number[]) {
  const duplicateMeta = ref<Map<number, DuplicateRowMeta>>(new Map());
  const duplicateRows = ref<DuplicateRow[]>([]);
  const duplicateTotals = ref<DuplicateTotals>(emptyTotals());
  const duplicateChecks = ref<Set<number>>(new Set());
  let checkAnchor: number | null = null;

  /** Records an answer and returns the rows to list, groups shaded alternately. */
  function applyAndBuild(answer: DuplicateList): DuplicateRow[] {
    const meta = new Map<number, DuplicateRowMeta>();
    let group = -1;
    let previous: number | null = null;
    for (const row of answer.rows) {
      if (row.groupIndex !== previous) group += 1;
      previous = row.groupIndex;
      meta.set(row.id, { groupIndex: row.groupIndex, level: row.level, alt: group % 2 === 1 });
    }
    duplicateMeta.value = meta;
    duplicateRows.value = answer.rows;
    duplicateTotals.value = { files: answer.rows.length, groups: answer.groups, skippedNull: answer.skippedNull };
    return answer.rows;
  }

  /** The view was left: everything back to its start. */
  function clearDuplicates() {
    if (duplicateChecks.value.size > 0) duplicateChecks.value = new Set();
    checkAnchor = null;
    if (duplicateRows.value.length > 0) {
      duplicateMeta.value = new Map();
      duplicateRows.value = [];
      duplicateTotals.value = emptyTotals();
    }
  }

  /** Checks keep only listed rows; the range anchor goes. */
  function pruneChecksToVisible() {
    const listed = new Set(listedIds());
    duplicateChecks.value = new Set([...duplicateChecks.value].filter((id) => listed.has(id)));
    checkAnchor = null;
  }

  return {
    duplicateMeta,
    duplicateRows,
    duplicateTotals,
    duplicateChecks,
    applyAndBuild,
    clearDuplicates,
    pruneChecksToVisible,
    /** For the view's range checks. */
    checkAnchor: () => checkAnchor,
  };
}
