// The duplicates view's state as the files store keeps it: what the last
// `get_duplicates` answer said about each row, the view's own filters and
// folder order, the copies checked for removal, and the removal itself. The
// files store hands it each answer and tells it when the view is left or
// rows went away; the rules live in lib/duplicates.
import { computed, ref, toRaw, type Ref } from 'vue';
import { errorText } from '../api/commands';
import { deleteDuplicates as deleteDuplicatesCommand } from '../api/duplicates';
import type { DeleteMode, DeleteSummary, DuplicateLevel, DuplicateList, DuplicateRow, FileDto } from '../api/records';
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

/** What the view needs of the files store. */
export interface DuplicateViewHost {
  files: Ref<FileDto[]>;
  selectedIds: Ref<Set<number>>;
  activeFile: Ref<FileDto | null>;
  loadFiles: () => Promise<void>;
  afterDelete: (summary: DeleteSummary | null) => Promise<void>;
  showMessage: (text: string, kind: 'error' | 'success') => void;
}

const emptyTotals = (): DuplicateTotals => ({ files: 0, groups: 0, skippedNull: 0 });
const emptyStats = (): DuplicateStats => ({ files: 0, groups: 0 });

export function createDuplicateState(host: DuplicateViewHost) {
  const duplicateMeta = ref<Map<number, DuplicateRowMeta>>(new Map());
  const duplicateRows = ref<DuplicateRow[]>([]);
  const duplicateTotals = ref<DuplicateTotals>(emptyTotals());
  const duplicateStats = ref<DuplicateStats>(emptyStats());
  const duplicateFilters = ref<DuplicateFilters>(initialDuplicateFilters());
  const duplicateFolderSort = ref<FolderSort>('none');
  const duplicateChecks = ref<Set<number>>(new Set());
  let checkAnchorId: number | null = null;
  let summaryShown = false;

  const listedIds = () => toRaw(host.files.value).map((f) => f.id);

  const duplicateCheckedSize = computed(() => {
    const checks = duplicateChecks.value;
    if (checks.size === 0) return 0;
    return toRaw(host.files.value).reduce((sum, f) => (checks.has(f.id) ? sum + (f.fileSize ?? 0) : sum), 0);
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
    return rows;
  }

  /** Records an answer and returns the rows to list. */
  function applyAndBuild(answer: DuplicateList): DuplicateRow[] {
    const meta = new Map<number, DuplicateRowMeta>();
    for (const row of answer.rows) meta.set(row.id, { groupIndex: row.groupIndex, level: row.level, alt: false });
    duplicateMeta.value = meta;
    duplicateRows.value = answer.rows;
    duplicateTotals.value = { files: answer.rows.length, groups: answer.groups, skippedNull: answer.skippedNull };
    if (!summaryShown) {
      summaryShown = true;
      const summary = duplicateSearchSummary(duplicateTotals.value);
      host.showMessage(summary.text, summary.kind);
    }
    return buildRows();
  }

  /** Lists the rows again after a filter or order change; selection and checks keep listed ids only. */
  function relist() {
    const rows = buildRows();
    host.files.value = rows;
    const listed = new Set(rows.map((r) => r.id));
    host.selectedIds.value = new Set([...host.selectedIds.value].filter((id) => listed.has(id)));
    duplicateChecks.value = new Set([...duplicateChecks.value].filter((id) => listed.has(id)));
  }

  function setDuplicateFilters(patch: Partial<DuplicateFilters>) {
    duplicateFilters.value = { ...duplicateFilters.value, ...patch };
    relist();
  }

  function toggleDuplicateFolderSort() {
    duplicateFolderSort.value = duplicateFolderSort.value === 'asc' ? 'desc' : 'asc';
    host.files.value = buildRows();
  }

  /** A new search: the next answer shows its summary. */
  async function reloadDuplicates() {
    summaryShown = false;
    await host.loadFiles();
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
    for (const row of host.files.value) if (folderOf(row) === folder) next.add(row.id);
    duplicateChecks.value = next;
  }

  function duplicateDeleteGroups() {
    const meta = duplicateMeta.value;
    return deleteGroupsOf(host.files.value, (id) => meta.get(id)?.groupIndex, duplicateChecks.value);
  }

  async function deleteDuplicates(mode: Extract<DeleteMode, 'library_only' | 'trash'>, transferMarkup: boolean) {
    const groups = duplicateDeleteGroups();
    if (groups.length === 0) return;
    let summary: DeleteSummary | null = null;
    try {
      summary = await deleteDuplicatesCommand(groups, mode, transferMarkup);
      host.selectedIds.value = new Set();
      duplicateChecks.value = new Set();
      checkAnchorId = null;
    } catch (e) {
      host.showMessage(`Could not delete the files: ${errorText(e)}`, 'error');
    }
    await host.loadFiles();
    // The player lets go only of a copy that was to go. A kept copy whose
    // group lost its other copies is no longer listed here, yet it is still
    // in the library, and the player stays on it.
    const active = host.activeFile.value;
    const doomed = new Set(groups.flatMap((g) => g.deleteIds));
    if (active && doomed.has(active.id) && !host.files.value.some((f) => f.id === active.id)) {
      host.activeFile.value = null;
    }
    await host.afterDelete(summary);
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
    applyAndBuild,
    clearDuplicates,
    pruneChecksToVisible,
    reloadDuplicates,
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
}
