// The page's one door for changes of the library. Every change that reaches
// past one store goes through here: the markup and tag edits, the deletions
// (files, duplicates, every missing file, a folder), files found gone or back
// on disk, and the end of a scan, a tempo job or the start-up tempo-tag read.
// Each of them does its own store's part through that store's actions, then
// asks `libraryChanged` for the reloads it needs: the reloads asked for in one
// tick run once, in one order, and the "data changed" stamp is raised here
// and nowhere else.
import { getActivePinia, type Pinia } from 'pinia';
import { toRaw, watch } from 'vue';
import type { DuplicateFilters } from '../lib/duplicates';
import type { SidebarFilter } from '../lib/fileFilters';
import type { DeleteMode, DeleteSummary, FileDto, ScanSummary, TagCount, TempoJobSummary } from '../api/records';
import { errorText } from '../api/commands';
import { backfillToast, isSameOrInside, tempoSummaryToast } from '../lib/folderText';
import type { DragPlan } from '../lib/dragOut';
import { normalizeTagName } from '../lib/tagNames';
import { useDuplicatesStore } from '../stores/duplicates';
import { deletionMessage, useFilesStore, type Patch } from '../stores/files';
import { useFoldersStore, type SidebarGrouping } from '../stores/folders';
import { useLibraryStampStore } from '../stores/libraryStamp';
import { useSelectionStore } from '../stores/selection';
import { NOT_PRESENT, useTagsStore } from '../stores/tags';
import { useToastStore } from '../stores/toast';
import { useStatsStore } from '../stores/stats';

/** One reload a change of the library can ask for. */
export type Reload =
  /** The folder tree's open branches (one reload at a time). */
  | 'tree'
  /** The folder an added folder's scan asked to reveal. */
  | 'revealPending'
  /** The folder counts not known yet. */
  | 'folderCounts'
  /** Every folder count forgotten, then those shown asked for. */
  | 'allFolderCounts'
  /** The list. */
  | 'list'
  /** The active file's missing flag, when it is no longer listed. */
  | 'activeOnDisk'
  /** The excluded folders. */
  | 'excluded'
  /** The sidebar's counts. */
  | 'sidebarCounts'
  /** The collection totals of the status bar. */
  | 'collectionStats'
  /** The collection statistics forgotten until asked for again. */
  | 'dropDetailStats'
  /** The collection statistics on screen asked for again. */
  | 'detailStats'
  /** The tags in use. */
  | 'tags'
  /** The active file's levels. */
  | 'activeLevels'
  /** The filter options of the view's scope. */
  | 'filterOptions'
  /** Waits for a reload of the tree started before. */
  | 'treeSettled'
  /** The "data changed" stamp: the library's contents changed. */
  | 'stamp';

/** A reload and whether the run waits for its answer before the next one; or a step of the change itself, run in its place. */
type Step = { reload: Reload; wait: boolean } | { then: () => void };

const waited = (reload: Reload): Step => ({ reload, wait: true });
const sent = (reload: Reload): Step => ({ reload, wait: false });
/** What the change does itself once the steps before it are done (never joined with another). */
const then = (run: () => void): Step => ({ then: run });

const reloadOf = (step: Step) => ('reload' in step ? step.reload : null);

let pending: Step[] | null = null;
let planned: Promise<void> | null = null;
let treeReload: Promise<void> | null = null;
/** The runs under way, each with the reloads it does. */
const running = new Set<readonly Step[]>();

/**
 * The one entry for reloads after a change of the library. What is asked for
 * in one tick runs once, at the end of it, in the order first asked (the
 * stamp moves once per change, and the filter options follow it); a step
 * that waits holds the next ones until its answer is in. Resolves when that
 * run is done.
 */
export function libraryChanged(...steps: (Step | Reload | false)[]): Promise<void> {
  if (!pending) pending = [];
  const plan = pending;
  const add = (next: Step) => {
    const reload = reloadOf(next);
    // Each change moves the stamp once; every other reload runs once a tick.
    if (reload === null || reload === 'stamp') plan.push(next);
    else {
      const known = plan.find((s) => reloadOf(s) === reload);
      if (!known) plan.push(next);
      else if ('wait' in known && 'wait' in next && next.wait) known.wait = true;
    }
  };
  for (const step of steps) {
    if (step === false) continue;
    const next = typeof step === 'string' ? waited(step) : step;
    add(next);
    // What the filter bar offers follows the library's contents.
    if (reloadOf(next) === 'stamp') add(sent('filterOptions'));
  }
  if (!planned) {
    planned = Promise.resolve().then(() => {
      const plan = pending ?? [];
      pending = null;
      planned = null;
      return runReloads(plan);
    });
  }
  return planned;
}

async function runReloads(plan: Step[]) {
  running.add(plan);
  try {
    for (const step of plan) {
      if ('then' in step) {
        step.then();
        continue;
      }
      const run = runReload(step.reload);
      if (step.wait) await run;
      else void run;
    }
  } finally {
    running.delete(plan);
  }
}

/** Whether a run under way reloads this too (done already in it, or still to come). */
const reloadingIn = (reload: Reload) => [...running].some((plan) => plan.some((s) => reloadOf(s) === reload));

// A list the files store loaded: the duplicates view records the answer it
// came from, or, when another view was listed, starts afresh; the sidebar's
// counts and the collection totals are brought up to date, unless a run
// that reloads them itself (a deletion, a scan's end) is under way.
const followed = new WeakSet<Pinia>();
function listLoaded(pinia: Pinia) {
  const answer = useFilesStore(pinia).shownDuplicates;
  const duplicates = useDuplicatesStore(pinia);
  if (answer) duplicates.recordAnswer(answer);
  else duplicates.clearDuplicates();
  const wanted = (['sidebarCounts', 'collectionStats'] as const).filter((r) => !reloadingIn(r) && !pending?.some((s) => reloadOf(s) === r));
  if (wanted.length > 0) void libraryChanged(...wanted.map(sent));
}

/**
 * Follows the files store's list: each load with the duplicates view's
 * record, the counts and the totals; each list of the duplicates view, however
 * it changed, with the rows its checks keep to. Once per page.
 */
export function followListLoads(pinia: Pinia = getActivePinia()!) {
  if (followed.has(pinia)) return;
  followed.add(pinia);
  const files = useFilesStore(pinia);
  watch(() => files.loadsApplied, () => listLoaded(pinia), { flush: 'sync' });
  watch(
    () => files.files,
    (rows) => {
      if (files.shownDuplicates) useDuplicatesStore(pinia).noteListed(toRaw(rows));
    },
    { flush: 'sync' },
  );
}

// ---- The duplicates view ----

/** A quick filter of the sidebar; the duplicates view starts a new search that shows its summary. */
export function selectQuickFilter(value: SidebarFilter): Promise<void> {
  if (value === 'duplicates') useDuplicatesStore().startNewSearch();
  return useFilesStore().selectQuickFilter(value);
}

/** The duplicates view's own filters; the list shows their rows at once, without asking the core. */
export function setDuplicateFilters(patch: Partial<DuplicateFilters>) {
  useDuplicatesStore().setDuplicateFilters(patch);
  useFilesStore().relistDuplicates();
}

/** The duplicates view's order of groups by folder. */
export function toggleDuplicateFolderSort() {
  useDuplicatesStore().toggleDuplicateFolderSort();
  useFilesStore().relistDuplicates();
}

async function runReload(reload: Reload): Promise<void> {
  const files = useFilesStore();
  const folders = useFoldersStore();
  const selection = useSelectionStore();
  const stats = useStatsStore();
  switch (reload) {
    case 'tree':
      if (treeReload) return treeReload;
      treeReload = folders.reloadExpandedTree().finally(() => (treeReload = null));
      return treeReload;
    case 'treeSettled':
      return treeReload ?? undefined;
    case 'filterOptions':
      return files.fetchFilterOptions();
    case 'revealPending':
      return folders.revealPendingFolder();
    case 'allFolderCounts':
      folders.clearCountCache();
      return folders.refreshCountsForCurrentMode();
    case 'folderCounts':
      return folders.refreshCountsForCurrentMode();
    case 'list':
      return files.loadFiles();
    case 'activeOnDisk':
      return selection.syncActiveFileWithDisk();
    case 'excluded':
      return folders.loadExcludedFolders();
    case 'sidebarCounts':
      return stats.loadSidebarCounts();
    case 'collectionStats':
      return stats.loadCollectionStats();
    case 'dropDetailStats':
      return stats.invalidateCollectionDetailStats();
    case 'detailStats':
      return stats.refreshCollectionDetailStats();
    case 'tags':
      try {
        await useTagsStore().loadTags();
      } catch (e) {
        console.error('Не удалось обновить справочник тегов:', e);
      }
      return;
    case 'activeLevels': {
      const active = selection.activeFile;
      if (active) await files.loadAudioLevels(active.id, active);
      return;
    }
    case 'stamp':
      // The lists the files store keeps for reuse no longer hold.
      useFilesStore().rowsChanged();
      return useLibraryStampStore().raise();
  }
}

// ---- Markup ----

/** Files every known record of which is missing: their markup stays frozen. */
function knownMissing(id: number): boolean {
  const row = useFilesStore().recordOf(id);
  const active = useSelectionStore().activeFile;
  const records = [row, active?.id === id ? active : undefined].filter((r): r is FileDto => r !== undefined);
  return records.length > 0 && records.every((r) => r.isMissing);
}

const assigning = (fields: Patch) => (record: FileDto) => void Object.assign(record, fields);

/** Sets the value on the rows and the active file first, and puts it back when the command fails. */
async function optimistic(ids: number[], fields: Patch, send: (live: number[]) => Promise<void>): Promise<boolean> {
  const live = ids.filter((id) => !knownMissing(id));
  if (live.length === 0) return false;
  const undo = useSelectionStore().patchActive(live, assigning(fields));
  try {
    await send(live);
  } catch (e) {
    undo();
    throw e;
  }
  return true;
}

/** After a plain change: the active file, when a record of its own, shows it too. */
function showOnActive(id: number, fields: Patch) {
  useSelectionStore().patchActive([id], assigning(fields));
}

function afterCategoryChange(category: string) {
  const filters = useFilesStore().filters;
  return libraryChanged(filters.category !== null && filters.category !== category && 'list', 'stamp', sent('detailStats'));
}

export async function updateCategory(id: number, category: string) {
  await useFilesStore().updateCategory(id, category);
  showOnActive(id, { category });
  await afterCategoryChange(category);
}

export async function updateCategories(ids: number[], category: string) {
  if (!(await optimistic(ids, { category }, (live) => useFilesStore().updateCategories(live, category)))) return;
  await afterCategoryChange(category);
}

export async function updateComment(id: number, comment: string) {
  const files = useFilesStore();
  await files.updateComment(id, comment);
  showOnActive(id, { comment });
  await libraryChanged('sidebarCounts', files.filters.sidebarFilter === 'withComments' && comment.trim() === '' && 'list', 'stamp');
}

export async function setManualBpm(id: number, bpm: number | null) {
  const files = useFilesStore();
  await files.setManualBpm(id, bpm);
  showOnActive(id, { bpm, bpmSource: bpm === null ? null : 'manual' });
  const f = files.filters;
  await libraryChanged((f.bpmMin !== null || f.bpmMax !== null || f.bpmIn.length > 0) && 'list', 'stamp');
}

function afterFavoriteChange(isFavorite: boolean) {
  const filters = useFilesStore().filters;
  return libraryChanged('sidebarCounts', filters.sidebarFilter === 'favorites' && !isFavorite && 'list', 'stamp');
}

export async function toggleFavorite(id: number): Promise<boolean> {
  const answer = await useFilesStore().toggleFavorite(id);
  showOnActive(id, { isFavorite: answer });
  await afterFavoriteChange(answer);
  return answer;
}

/** Ctrl+D: the favourite of a present active file; a failure is told. */
export async function toggleFavoriteActive() {
  const active = useSelectionStore().activeFile;
  if (!active || active.isMissing) return;
  try {
    await toggleFavorite(active.id);
  } catch (e) {
    useToastStore().show(`Could not change the favourite: ${errorText(e)}`, 'error');
  }
}

export async function setFavorites(ids: number[], isFavorite: boolean) {
  if (!(await optimistic(ids, { isFavorite }, (live) => useFilesStore().setFavorites(live, isFavorite)))) return;
  await afterFavoriteChange(isFavorite);
}

// ---- Tags ----

/** Changes the tag lists of the present rows and the active file among `ids`; answers the undo. */
function patchFileTags(ids: readonly number[], change: (tags: number[]) => number[]): () => void {
  const retag = (record: FileDto) => void (record.tags = change(record.tags ?? []));
  const undoRows = useFilesStore().patchRows(ids, retag);
  const undoActive = useSelectionStore().patchActive(ids, retag);
  return () => {
    undoRows();
    undoActive();
  };
}

const appending = (tagIds: readonly number[]) => (list: number[]) => [
  ...list,
  ...tagIds.filter((id, i) => !list.includes(id) && tagIds.indexOf(id) === i),
];

/** Adds tags by name to files; the rows show them at once and lose them again when the core refuses. */
export async function addTagsToFiles(ids: readonly number[], names: readonly string[]): Promise<TagCount[]> {
  if (ids.length === 0) return [];
  const tags = useTagsStore();
  const accepted: string[] = [];
  for (const name of names) {
    const normalized = normalizeTagName(name);
    if (normalized !== null && !accepted.includes(normalized)) accepted.push(normalized);
  }
  if (accepted.length === 0) return [];
  const known = accepted
    .map((name) => tags.tags.find((t) => t.name === name)?.id)
    .filter((id): id is number => id !== undefined);
  const undo = patchFileTags(ids, appending(known));
  let answer: TagCount[];
  try {
    answer = await tags.addTagsToFiles(ids, accepted);
  } catch (e) {
    undo();
    throw e;
  }
  // An empty answer means none of the files is present in the library any
  // more: nothing was saved, so the rows must not show the tags.
  if (answer.length === 0) {
    undo();
    throw new Error(NOT_PRESENT);
  }
  const created = answer.map((t) => t.id).filter((id) => !known.includes(id));
  if (created.length > 0) patchFileTags(ids, appending(created));
  tags.mergeCounts(answer);
  await libraryChanged('stamp');
  return answer;
}

/** Takes a tag off files; the rows lose it at once and get it back when the core refuses. */
export async function removeTagFromFiles(ids: readonly number[], tagId: number): Promise<void> {
  if (ids.length === 0) return;
  const undo = patchFileTags(ids, (list) => list.filter((id) => id !== tagId));
  try {
    await useTagsStore().removeTagFromFiles(ids, tagId);
  } catch (e) {
    undo();
    throw e;
  }
  await libraryChanged('stamp', useFilesStore().filters.tagIds.includes(tagId) && 'list', 'tags');
}

// ---- Deletions ----

/** The reloads after a deletion: counts, totals, statistics, folder counts and the stamp. */
const deletionReloads: Step[] = [waited('sidebarCounts'), sent('collectionStats'), waited('dropDetailStats'), sent('allFolderCounts'), waited('stamp')];

function tellDeletion(summary: DeleteSummary | null) {
  const message = deletionMessage(summary);
  if (message) useToastStore().show(message, 'error');
}

/** Deletes files from the library (and from disk, by `mode`). */
export async function deleteFiles(ids: number[], mode: DeleteMode) {
  const files = useFilesStore();
  const selection = useSelectionStore();
  const { summary, failed } = await files.deleteFiles(ids, mode);
  selection.clearSelection();
  const inDuplicates = files.filters.sidebarFilter === 'duplicates';
  const reload = mode !== 'library_only' || failed || inDuplicates;
  if (!reload) {
    files.removeRows(ids);
    selection.dropActiveIfUnlisted();
  }
  await libraryChanged(
    reload && 'list',
    reload &&
      then(() => {
        selection.dropActiveIfUnlisted();
        if (inDuplicates) useDuplicatesStore().pruneChecksToVisible();
      }),
    then(() => tellDeletion(summary)),
    ...deletionReloads,
  );
}

/** Removes the copies checked in the duplicates view. */
export async function deleteDuplicates(mode: Extract<DeleteMode, 'library_only' | 'trash'>, transferMarkup: boolean) {
  const files = useFilesStore();
  const selection = useSelectionStore();
  const result = await useDuplicatesStore().deleteDuplicates(mode, transferMarkup);
  if (result === null) return;
  if (result.answered) selection.clearSelection();
  await libraryChanged(
    'list',
    then(() => {
      // The player lets go only of a copy that was to go. A kept copy whose
      // group lost its other copies is no longer listed here, yet it is
      // still in the library, and the player stays on it.
      selection.dropActiveIfUnlisted(result.doomed);
      // A kept copy the new list shows took the core's row; one it no longer
      // shows takes the markup moved to it.
      const active = selection.activeFile;
      const moved = active ? result.moved.get(active.id) : undefined;
      if (active && moved && files.indexOfId(active.id) === -1) {
        selection.patchActive([active.id], (record) => void Object.assign(record, moved));
      }
      tellDeletion(result.summary);
    }),
    ...deletionReloads,
  );
}

/** Removes every missing file from the library. */
export async function deleteAllMissing() {
  const selection = useSelectionStore();
  const count = await useFilesStore().deleteAllMissing();
  if (count === null) return;
  selection.clearSelection();
  selection.clearActive();
  await libraryChanged('list', ...deletionReloads);
  useToastStore().show(`${count} file(s) removed from the library`, 'success');
}

// ---- Folders and jobs ----

/** A job the page starts drops the collection statistics: what it finds changes them. */
function jobStarts(): boolean {
  if (useFoldersStore().scanning) return false;
  useStatsStore().invalidateCollectionDetailStats();
  return true;
}

/** Rescans every source folder. */
export async function rescanAll() {
  if (jobStarts()) await useFoldersStore().rescanAll();
}

/** Rescans one source folder. */
export async function rescanFolder(folderId: number, path: string) {
  if (jobStarts()) await useFoldersStore().rescanFolder(folderId, path);
}

/**
 * Adds a folder through the core's picker and scans it. A new source that
 * took in sources of its own carries the active file and the folder filter
 * over to itself, and the tree opens down to the folder the filter names.
 */
export async function addFolder() {
  const folders = useFoldersStore();
  const answer = await folders.pickFolder();
  if (answer === null) return;
  if (answer.kind !== 'added') {
    useStatsStore().invalidateCollectionDetailStats();
    await folders.scanInsideFolder(answer);
    return;
  }
  useStatsStore().invalidateCollectionDetailStats();
  try {
    const merged = await folders.takeInAddedFolder(answer);
    if (merged) {
      const files = useFilesStore();
      useSelectionStore().moveActiveToFolder(new Set(merged.absorbed.keys()), answer.folderId);
      void files.moveFolderFilter(merged.absorbed, answer.folderId);
      const subdir = files.filters.subdirPath;
      if (subdir !== null && isSameOrInside(merged.source.path, subdir) && folders.canRevealInTree()) {
        await folders.revealFolder(subdir, merged.source.path);
      }
    }
    await folders.scanAddedFolder(answer.folderId);
  } catch (e) {
    folders.startFailed(e, 'Could not start the scan');
  }
}

/** What the sidebar lists under its quick filters; the categories lift the folder filter. */
export function setSidebarGrouping(grouping: SidebarGrouping): Promise<void> {
  useFoldersStore().setSidebarGrouping(grouping);
  return grouping === 'categories' ? useFilesStore().clearFolderFilter() : Promise.resolve();
}

/** Removes a folder's files (a source folder with them) from the library, and from disk by `mode`. */
export async function deleteFolder(path: string, mode: DeleteMode): Promise<boolean> {
  if (!(await useFoldersStore().deleteFolderFiles(path, mode))) {
    await libraryChanged('list', 'dropDetailStats', 'stamp');
    return false;
  }
  useSelectionStore().dropActiveInside(path);
  await libraryChanged('dropDetailStats', 'stamp');
  return true;
}

// ---- Files found gone or back on disk by the page ----

// The collection totals count present files too: the status bar would
// otherwise lag the sidebar by a file that came back.
const missingReloads: Step[] = [waited('tree'), waited('folderCounts'), sent('sidebarCounts'), sent('collectionStats'), waited('stamp')];

/** A file the page found gone: marked missing, and out of the list outside the missing view. */
export function markMissing(path: string): Promise<void> {
  const files = useFilesStore();
  const selection = useSelectionStore();
  files.markRowMissing(path);
  selection.markActiveMissing({ path }, true);
  if (files.filters.sidebarFilter !== 'missing') selection.dropActiveAt(path);
  return libraryChanged(...missingReloads);
}

/** Asks whether a missing file is back; answers whether it is. */
export async function recheckMissing(id: number): Promise<boolean> {
  const files = useFilesStore();
  const selection = useSelectionStore();
  const active = selection.activeFile;
  const path = files.recordOf(id)?.path ?? (active?.id === id ? active.path : undefined);
  if (path === undefined) return false;
  if (!(await files.recheckRow(id, path))) return false;
  selection.markActiveMissing({ id }, false);
  void libraryChanged(...missingReloads);
  return true;
}

/** Which of the dragged files are still on disk; those gone are marked missing. */
export async function planDragOut(paths: readonly string[]): Promise<DragPlan> {
  const plan = await useFilesStore().planDragOut(paths);
  for (const path of plan.gone) void markMissing(path);
  return plan;
}

// ---- The end of a background job (from the core's events) ----

/** A scan ended: its summary is told and everything it may have changed is loaded again. */
export async function scanDone(summary: ScanSummary) {
  const files = useFilesStore();
  const folders = useFoldersStore();
  folders.clearProgress();
  folders.showScanSummary(summary);
  files.invalidateAudioLevels();
  await libraryChanged(
    sent('tree'),
    // The filter options follow what the scan found (the stamp does not move on a scan).
    sent('filterOptions'),
    'treeSettled',
    'revealPending',
    'folderCounts',
    'list',
    'activeOnDisk',
    'excluded',
    sent('sidebarCounts'),
    sent('collectionStats'),
    'dropDetailStats',
    'activeLevels',
  );
}

/** Listing sub-folders found files gone or back. */
export async function missingChanged(summary: ScanSummary) {
  useFoldersStore().showScanSummary(summary);
  await libraryChanged('list', 'activeOnDisk', 'tree', 'allFolderCounts', sent('sidebarCounts'), 'stamp');
}

/** A tempo job ended. */
export async function tempoDone(summary: TempoJobSummary) {
  useFoldersStore().clearProgress();
  useToastStore().show(tempoSummaryToast(summary), 'success');
  await libraryChanged('list', 'stamp');
}

/** The start-up tempo-tag read ended; it tells and reloads only when it changed tempos. */
export async function backfillDone(summary: TempoJobSummary) {
  useFoldersStore().clearProgress();
  const message = backfillToast(summary.updated);
  if (!message) return;
  useToastStore().show(message, 'success');
  await libraryChanged('list', 'stamp');
}
