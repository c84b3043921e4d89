// The duplicates view: what the last `get_duplicates` answer said about each
// row, the view's own filters and folder order, the copies checked for
// removal, and the removal command. It knows nothing of the other stores:
// the files store lists the rows (reading the filters and order here), and
// the sync door (../sync/library) records each answer here, tells which rows
// the list shows, and follows a change of the filters or order and a removal;
// the rules in lib/duplicates.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef } from 'vue';
import { errorText } from '../api/commands';
import { deleteDuplicates as deleteDuplicatesCommand } from '../api/duplicates';
import type { DeleteMode, DeleteSummary, DuplicateDeleteGroup, DuplicateLevel, DuplicateList, DuplicateRow, FileDto } from '../api/records';
import { useToastStore } from './toast';
import {
  checkRange,
  deleteGroupsOf,
  duplicateSearchSummary,
  filterDuplicates,
  folderOf,
  folderOptions,
  groupSizeOptions,
  initialDuplicateFilters,
  levelOptions,
  shadedGroups,
  sortByFolder,
  statsOf,
  toggleCheck,
  type DuplicateFilters,
  type DuplicateStats,
  type DuplicateTotals,
  type FolderSort,
} from '../lib/duplicates';

export type { DuplicateTotals } from '../lib/duplicates';

export interface DuplicateRowMeta {
  groupIndex: number;
  level: DuplicateLevel;
  alt: boolean;
}

/** What a kept copy holds after the removal carried markup over to it. */
export type MovedMarkup = Pick<FileDto, 'isFavorite' | 'comment' | 'category' | 'tags'>;

// The core's blank test for a comment: Unicode White_Space at either end.
const EDGE_SPACE = /^[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+|[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+$/g;
const blankComment = (comment: string | null) => (comment ?? '').replace(EDGE_SPACE, '') === '';
const noCategory = (category: string | null) => category === null || category === '' || category === 'none';

/**
 * The markup each kept copy holds once the removal has carried the removed
 * copies' markup over, by the core's rules: the favourite when any removed
 * copy had it, the first non-blank comment and the first category only where
 * the kept copy has none, every tag. Keyed by kept id; a group without
 * present kept copies moves nothing.
 */
export function movedMarkup(groups: readonly DuplicateDeleteGroup[], recordOf: (id: number) => FileDto | undefined): Map<number, MovedMarkup> {
  const moved = new Map<number, MovedMarkup>();
  for (const group of groups) {
    const gone = group.deleteIds.map(recordOf).filter((r): r is FileDto => r !== undefined);
    const kept = group.survivorIds.map(recordOf).filter((r): r is FileDto => r !== undefined && !r.isMissing);
    if (gone.length === 0 || kept.length === 0) continue;
    const favorite = gone.some((r) => r.isFavorite);
    const comment = gone.find((r) => !blankComment(r.comment))?.comment ?? null;
    const category = gone.find((r) => !noCategory(r.category))?.category ?? null;
    for (const survivor of kept) {
      const before = moved.get(survivor.id) ?? survivor;
      const tags = [...(before.tags ?? [])];
      for (const r of gone) for (const tag of r.tags ?? []) if (!tags.includes(tag)) tags.push(tag);
      moved.set(survivor.id, {
        isFavorite: before.isFavorite || favorite,
        comment: comment !== null && (before.comment ?? '') === '' ? comment : before.comment,
        category: category !== null && noCategory(before.category) ? category : before.category,
        tags,
      });
    }
  }
  return moved;
}

const emptyTotals = (): DuplicateTotals => ({ files: 0, groups: 0, skippedNull: 0 });
const emptyStats = (): DuplicateStats => ({ files: 0, groups: 0 });

export const useDuplicatesStore = defineStore('duplicates', () => {
  const toast = useToastStore();
  const duplicateMeta = ref<Map<number, DuplicateRowMeta>>(new Map());
  const duplicateRows = ref<DuplicateRow[]>([]);
  const duplicateTotals = ref<DuplicateTotals>(emptyTotals());
  const duplicateStats = ref<DuplicateStats>(emptyStats());
  const duplicateFilters = ref<DuplicateFilters>(initialDuplicateFilters());
  const duplicateFolderSort = ref<FolderSort>('none');
  const duplicateChecks = ref<Set<number>>(new Set());
  let checkAnchorId: number | null = null;
  let summaryShown = false;
  // The rows the list shows in this view, as the sync door last told.
  const listed = shallowRef<readonly FileDto[]>([]);
  /** The rows to list under the current filters and order. */
  const viewRows = shallowRef<DuplicateRow[]>([]);

  const listedIds = () => listed.value.map((f) => f.id);

  const duplicateCheckedSize = computed(() => {
    const checks = duplicateChecks.value;
    if (checks.size === 0) return 0;
    return listed.value.reduce((sum, f) => (checks.has(f.id) ? sum + (f.fileSize ?? 0) : sum), 0);
  });
  const duplicateGroupSizes = computed(() => groupSizeOptions(duplicateRows.value, duplicateFilters.value));
  const duplicateFolders = computed(() => folderOptions(duplicateRows.value, duplicateFilters.value));
  const duplicateLevels = computed(() => levelOptions(duplicateRows.value, duplicateFilters.value));

  /** The rows to list under the current filters and order; shades them and updates the statistics. */
  function buildRows(): DuplicateRow[] {
    const rows = sortByFolder(filterDuplicates(duplicateRows.value, duplicateFilters.value), duplicateFolderSort.value);
    const alt = shadedGroups(rows);
    const meta = new Map(duplicateMeta.value);
    for (const [id, shaded] of alt) {
      const entry = meta.get(id);
      if (entry) meta.set(id, { ...entry, alt: shaded });
    }
    duplicateMeta.value = meta;
    duplicateStats.value = statsOf(rows);
    viewRows.value = rows;
    return rows;
  }

  /** Records an answer (its summary is told once per search); `viewRows` become its rows to list. */
  function recordAnswer(answer: DuplicateList) {
    const meta = new Map<number, DuplicateRowMeta>();
    for (const row of answer.rows) meta.set(row.id, { groupIndex: row.groupIndex, level: row.level, alt: false });
    duplicateMeta.value = meta;
    duplicateRows.value = answer.rows;
    duplicateTotals.value = { files: answer.rows.length, groups: answer.groups, skippedNull: answer.skippedNull };
    if (!summaryShown) {
      summaryShown = true;
      const summary = duplicateSearchSummary(duplicateTotals.value);
      toast.show(summary.text, summary.kind);
    }
    buildRows();
  }

  /** Which rows the list shows in this view (told by the sync door). */
  function noteListed(rows: readonly FileDto[]) {
    listed.value = rows;
  }

  /** New filters: the rows to list are built again; checks keep those ids only (the selection follows the list). */
  function setDuplicateFilters(patch: Partial<DuplicateFilters>) {
    duplicateFilters.value = { ...duplicateFilters.value, ...patch };
    const ids = new Set(buildRows().map((r) => r.id));
    duplicateChecks.value = new Set([...duplicateChecks.value].filter((id) => ids.has(id)));
  }

  function toggleDuplicateFolderSort() {
    duplicateFolderSort.value = duplicateFolderSort.value === 'asc' ? 'desc' : 'asc';
    buildRows();
  }

  /** A new search: the next answer shows its summary. */
  function startNewSearch() {
    summaryShown = false;
  }

  /** The view was left: everything back to its start. */
  function clearDuplicates() {
    summaryShown = false;
    duplicateFilters.value = initialDuplicateFilters();
    duplicateFolderSort.value = 'none';
    if (duplicateChecks.value.size > 0) duplicateChecks.value = new Set();
    checkAnchorId = null;
    if (duplicateRows.value.length > 0) {
      duplicateMeta.value = new Map();
      duplicateRows.value = [];
      duplicateStats.value = emptyStats();
      duplicateTotals.value = emptyTotals();
      viewRows.value = [];
    }
  }

  /** Checks keep only listed rows; the range anchor goes. */
  function pruneChecksToVisible() {
    const listed = new Set(listedIds());
    duplicateChecks.value = new Set([...duplicateChecks.value].filter((id) => listed.has(id)));
    checkAnchorId = null;
  }

  function applyChecks(next: { checks: Set<number>; anchor: number | null }) {
    duplicateChecks.value = next.checks;
    checkAnchorId = next.anchor;
  }

  function toggleDuplicateCheck(index: number) {
    applyChecks(toggleCheck(listedIds(), { checks: duplicateChecks.value, anchor: checkAnchorId }, index));
  }

  function checkDuplicateRange(index: number) {
    applyChecks(checkRange(listedIds(), { checks: duplicateChecks.value, anchor: checkAnchorId }, index));
  }

  function checkDuplicatesInFolder(folder: string) {
    const next = new Set(duplicateChecks.value);
    for (const row of listed.value) if (folderOf(row) === folder) next.add(row.id);
    duplicateChecks.value = next;
  }

  function duplicateDeleteGroups() {
    const meta = duplicateMeta.value;
    return deleteGroupsOf([...listed.value], (id) => meta.get(id)?.groupIndex, duplicateChecks.value);
  }

  /**
   * Sends the removal of the checked copies; the checks go with an answer.
   * Answers null without sending when nothing is checked, else whether the
   * command answered, its summary (a refusal is told), the ids that were to
   * go and the markup the kept copies hold after it (none without a transfer
   * or an answer).
   */
  async function deleteDuplicates(
    mode: Extract<DeleteMode, 'library_only' | 'trash'>,
    transferMarkup: boolean,
  ): Promise<{ summary: DeleteSummary | null; answered: boolean; doomed: Set<number>; moved: Map<number, MovedMarkup> } | null> {
    const groups = duplicateDeleteGroups();
    if (groups.length === 0) return null;
    const doomed = new Set(groups.flatMap((g) => g.deleteIds));
    // Read before the command: the rows are the copies as the user saw them.
    const rows = new Map(listed.value.map((r) => [r.id, r]));
    const moved = transferMarkup ? movedMarkup(groups, (id) => rows.get(id)) : new Map<number, MovedMarkup>();
    try {
      const summary = await deleteDuplicatesCommand(groups, mode, transferMarkup);
      duplicateChecks.value = new Set();
      checkAnchorId = null;
      return { summary, answered: true, doomed, moved };
    } catch (e) {
      toast.show(`Could not delete the files: ${errorText(e)}`, 'error');
      return { summary: null, answered: false, doomed, moved: new Map() };
    }
  }

  return {
    duplicateMeta,
    duplicateRows,
    duplicateTotals,
    duplicateStats,
    duplicateFilters,
    duplicateFolderSort,
    duplicateChecks,
    duplicateCheckedSize,
    duplicateGroupSizes,
    duplicateFolders,
    duplicateLevels,
    viewRows,
    recordAnswer,
    noteListed,
    clearDuplicates,
    pruneChecksToVisible,
    startNewSearch,
    setDuplicateFilters,
    toggleDuplicateFolderSort,
    toggleDuplicateCheck,
    checkDuplicateRange,
    checkDuplicatesInFolder,
    duplicateDeleteGroups,
    deleteDuplicates,
    /** For the view's range checks. */
    checkAnchor: () => checkAnchorId,
  };
});
