// The page's model of the library view and the one owner of its query: the
// filters and sort are read-only outside this store and change only through
// its actions, which apply the change and reload the list once per tick.
// Also the listed rows, the active file and the selection, every markup
// change and deletion with its follow-ups, the filter options, the
// mini-waveform and level caches, and the counts and statistics. Late
// answers are dropped (the latest answer wins) so a slow request never
// undoes a newer one.
import { defineStore } from 'pinia';
import { computed, reactive, readonly, ref, shallowReactive, toRaw, triggerRef, watch } from 'vue';
import { errorText } from '../api/commands';
import * as api from '../api/files';
import { getAudioLevels } from '../api/audio';
import { getDuplicates } from '../api/duplicates';
import type {
  AudioLevels,
  CollectionStats,
  DeleteMode,
  DeleteSummary,
  FileDto,
  LibraryStats,
  SidebarCounts,
  StatItem,
} from '../api/records';
import {
  buildFiltersDto,
  clearedFilterBar,
  initialFilters,
  isDefaultView,
  readStoredSort,
  type FileFilters,
  type FilterView,
  type SidebarFilter,
  type TagMode,
} from '../lib/fileFilters';
import { planDrag, type DragPlan } from '../lib/dragOut';
import { latestAnswer } from '../lib/latestAnswer';
import { folderSelection, quickFilterSelection } from '../lib/sidebarSelection';
import { clearedStatFilters, statFilterClick, type StatsSection } from '../lib/statsFilters';
import { createDuplicateState } from './filesDuplicates';
import { createFilterOptions } from './filesOptions';
import { moveLegacyKey, readLocal, writeLocal } from './storage';
import { listTally } from './filesTally';
import { useToastStore } from './toast';

// The filter record's names stay importable from the store that owns it.
export * from '../lib/fileFilters';

export const SORT_KEY = 'tolvy_sort';
export const LEGACY_SORT_KEY = 'wendrake_sort';
export const TAG_MODE_KEY = 'tolvy_tag_mode';

/** Messages after a deletion; null when there is nothing to say. */
export function deletionMessage(summary: DeleteSummary | null): string | null {
  if (!summary) return null;
  if (summary.failed > 0) {
    const base = `Could not delete ${summary.failed} file(s) from disk`;
    return summary.error ? `${base}: ${summary.error}` : base;
  }
  if (summary.missing > 0) return `${summary.missing} file(s) were not on disk — moved to Missing.`;
  return null;
}

export interface ClickModifiers {
  shiftKey?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
}

/**
 * What this store asks of the folder tree after files left the library or
 * came back: the folders store hands it over as it is created, so that the
 * stores import each other in one direction only (folders → files).
 */
export interface FolderTreeRefresh {
  clearCountCache(): void;
  reloadExpandedTree(): Promise<void>;
  refreshCountsForCurrentMode(): Promise<void>;
}

type Patch = Partial<Pick<FileDto, 'category' | 'comment' | 'bpm' | 'bpmSource' | 'isFavorite'>>;

const zeroCounts = (): SidebarCounts => ({ all: 0, favorites: 0, withComments: 0, missing: 0 });
const zeroStats = (): LibraryStats => ({ totalFiles: 0, totalSize: 0, totalDuration: 0 });

export const useFilesStore = defineStore('files', () => {
  const toast = useToastStore();

  moveLegacyKey(LEGACY_SORT_KEY, SORT_KEY);
  const storedSort = readStoredSort(readLocal(SORT_KEY));

  const files = ref<FileDto[]>([]);
  const loading = ref(false);
  const activeFile = ref<FileDto | null>(null);
  const selectedIds = ref<Set<number>>(new Set());
  let anchorIndex: number | null = null;
  const filters = reactive<FileFilters>(initialFilters(readLocal(TAG_MODE_KEY) === 'all' ? 'all' : 'any'));
  const sortBy = ref(storedSort.sortBy);
  const sortDir = ref(storedSort.sortDir);
  /** Raised after every change of library contents; views that depend on them refetch. */
  const dataVersion = ref(0);
  let folderTree: FolderTreeRefresh | null = null;
  const sidebarCounts = ref<SidebarCounts>(zeroCounts());
  const collectionStats = ref<LibraryStats>(zeroStats());
  const collectionDetailStats = ref<CollectionStats | null>(null);
  // Filled entry by entry; the list redraws the rows whose entry arrived.
  const peaksCache = shallowReactive(new Map<number, number[]>());
  let peaksInFlight = new Set<number>();
  const levelsCache = shallowReactive(new Map<number, AudioLevels | null>());
  let levelsInFlight = new Set<number>();
  const listLoads = latestAnswer();
  const countsLoads = latestAnswer();
  const statsLoads = latestAnswer();
  const detailStatsLoads = latestAnswer();
  const levelsLoads = latestAnswer();

  // Two ways a list is had without waiting for get_files, both dropped by
  // any change of the rows the page makes or hears of (`rowsChanged`):
  // - the first list's request, sent at start-up before the calls the list
  //   does not need (`prefetchFiles`); the first load takes its answer when
  //   it asks for the same list and no other load came first;
  // - the last answer without a search text, so clearing a search shows the
  //   rows it had without sending the whole list again.
  let early: { key: string; loadsBefore: number; answer: Promise<FileDto[]> } | null = null;
  let unsearched: { key: string; rows: FileDto[]; stamp: number } | null = null;
  let rowsStamp = 0;
  let lastKey: string | null = null;
  function rowsChanged() {
    rowsStamp += 1;
    early = null;
  }
  watch(dataVersion, rowsChanged, { flush: 'sync' });

  const duplicates = createDuplicateState({
    files,
    selectedIds,
    activeFile,
    loadFiles: () => loadFiles(),
    afterDelete: (summary) => afterDelete(summary),
    showMessage: (text, kind) => toast.show(text, kind),
  });

  // Whole-list passes read the plain rows: going through the reactive proxies
  // makes one proxy per row and costs hundreds of milliseconds at 100,000 rows.
  // The list is replaced by loads and removals and grown in place only by a
  // running scan (`appendRows`, which triggers the ref); a row's id, length
  // and size never change. What is derived from the whole list is worked out
  // once per list and then only over the rows a scan added, so a batch costs
  // what the batch costs.
  const rawFiles = () => toRaw(files.value);
  const tally = listTally();
  const activeIndex = computed(() => tally.indexOf(rawFiles(), activeFile.value?.id ?? null));
  const activeAudioLevels = computed(() => {
    const active = activeFile.value;
    if (!active || !levelsCache.has(active.id)) return undefined;
    return levelsCache.get(active.id) ?? null;
  });
  const filteredDuration = computed(() => tally.of(rawFiles()).duration);
  /** Sum of `fileSize` over the listed rows (a missing size counts 0). */
  const listedSize = computed(() => tally.of(rawFiles()).size);
  const selectedSize = computed(() => tally.selectedSize(rawFiles(), toRaw(selectedIds.value)));

  /** The listed row with the id and the active file when it is that file (one record or two). */
  function recordsOf(id: number): FileDto[] {
    const out: FileDto[] = [];
    const row = files.value.find((f) => f.id === id);
    if (row) out.push(row);
    const active = activeFile.value;
    if (active && active.id === id && active !== row) out.push(active);
    return out;
  }

  /** A file the page knows is missing: its markup stays frozen. */
  function knownMissing(id: number): boolean {
    const records = recordsOf(id);
    return records.length > 0 && records.every((r) => r.isMissing);
  }

  function patch(id: number, fields: Patch) {
    rowsChanged();
    for (const record of recordsOf(id)) {
      if (!record.isMissing) Object.assign(record, fields);
    }
  }

  // ---- The list ----

  let reloadQueued = false;
  let batchesDuringLoad: FileDto[][] | null = null;
  let queuedReload: Promise<void> | null = null;
  // The newest list load, however it was started: what a change of the query waits for.
  let lastLoad: Promise<void> = Promise.resolve();

  function loadFiles(): Promise<void> {
    lastLoad = runListLoad();
    return lastLoad;
  }

  async function runListLoad(): Promise<void> {
    reloadQueued = false;
    const loadsBefore = listLoads.count;
    const current = listLoads.next();
    loading.value = true;
    // Scan rows heard while the answer is out: stored before or after the
    // query ran, so the answer may lack them; they are added back after it.
    const heard: FileDto[][] = [];
    batchesDuringLoad = heard;
    const defaultView = () => isDefaultView(filters, sortBy.value, sortDir.value);
    const askedDefault = filters.sidebarFilter !== 'duplicates' && defaultView();
    try {
      let rows: FileDto[];
      if (filters.sidebarFilter === 'duplicates') {
        const answer = await getDuplicates();
        if (!current()) return;
        rows = duplicates.applyAndBuild(answer);
      } else {
        const dto = buildFiltersDto(filters, sortBy.value, sortDir.value);
        const key = JSON.stringify(dto);
        // Asking again for the list on screen is a refresh: something changed.
        if (key === lastKey) rowsChanged();
        lastKey = key;
        const first = early;
        early = null;
        const reuse =
          unsearched !== null && unsearched.key === key && unsearched.stamp === rowsStamp ? unsearched.rows : null;
        let answer: FileDto[];
        if (reuse) answer = reuse;
        else if (first && first.key === key && first.loadsBefore === loadsBefore) answer = await first.answer;
        else answer = await api.getFiles(dto);
        if (!current()) return;
        duplicates.clearDuplicates();
        if (dto.search === null) unsearched = { key, rows: answer, stamp: rowsStamp };
        rows = answer;
      }
      // Passes over every row stay off the reactive wrappers (a tracked read
      // per row) and are skipped when there is nothing to carry over.
      const levels = toRaw(levelsCache);
      if (levels.size > 0) {
        for (const row of rows) {
          const cached = levels.get(row.id);
          if (!cached) continue;
          if (row.peakAbs === null) row.peakAbs = cached.peakAbs;
          if (row.rmsTotal === null) row.rmsTotal = cached.rmsTotal;
        }
      }
      files.value = rows;
      const kept = new Set<number>();
      const selected = selectedIds.value;
      const active = activeFile.value;
      if (selected.size > 0 || active) {
        const listed = new Set(rows.map((r) => r.id));
        for (const id of selected) if (listed.has(id)) kept.add(id);
        if (active && listed.has(active.id)) {
          const index = rows.findIndex((r) => r.id === active.id);
          kept.add(active.id);
          anchorIndex = index;
          Object.assign(active, rows[index]);
        }
      }
      selectedIds.value = kept;
      if (askedDefault && defaultView()) for (const batch of heard) appendRows(batch);
      void loadSidebarCounts();
      void loadCollectionStats();
    } catch (e) {
      if (current()) toast.show(`Could not load the file list: ${errorText(e)}`, 'error');
    } finally {
      if (current()) {
        loading.value = false;
        batchesDuringLoad = null;
      }
    }
  }

  // ---- The query: every change of the filters and the sort goes through here ----

  /**
   * Reloads the list once at the end of this tick, whatever number of changes
   * it brings; a load started in between carries them and stands in for it.
   */
  function reloadSoon(): Promise<void> {
    reloadQueued = true;
    if (!queuedReload) {
      queuedReload = Promise.resolve().then(() => {
        queuedReload = null;
        if (reloadQueued) void loadFiles();
        return lastLoad;
      });
    }
    return queuedReload;
  }

  /** Applies a change of the filter record and reloads the list. */
  function setFilters(change: Partial<FileFilters>): Promise<void> {
    for (const key of Object.keys(change) as (keyof FileFilters)[]) {
      const value = change[key];
      (filters as Record<string, unknown>)[key] = Array.isArray(value) ? [...value] : value;
    }
    return reloadSoon();
  }

  /** "Reset all" of the filter bar: every filter value lifted; the view, folder, search and tag mode stay. */
  function resetFilters(): Promise<void> {
    return setFilters(clearedFilterBar());
  }

  /** The tag mode is kept from run to run. */
  function setTagMode(mode: TagMode): Promise<void> {
    const next: TagMode = mode === 'all' ? 'all' : 'any';
    filters.tagMode = next;
    writeLocal(TAG_MODE_KEY, next);
    return reloadSoon();
  }

  /** A quick filter of the sidebar; the duplicates view starts a new search that shows its summary. */
  function selectQuickFilter(value: SidebarFilter): Promise<void> {
    const reload = setFilters(quickFilterSelection(value));
    return value === 'duplicates' ? duplicates.reloadDuplicates() : reload;
  }

  /** A folder of the tree, or the whole library (null). */
  function selectFolder(path: string | null): Promise<void> {
    return setFilters(folderSelection(path));
  }

  /** A category of the sidebar; the one already chosen is lifted. */
  function toggleCategory(code: string): Promise<void> {
    return setFilters({ category: filters.category === code ? null : code });
  }

  /** A click on a row of the collection statistics; a row that is no filter changes nothing. */
  function applyStatFilter(section: StatsSection, item: StatItem, shift: boolean): Promise<void> | null {
    const change = statFilterClick(filters, section, item, shift);
    return change === null ? null : setFilters(change);
  }

  function clearStatFilters(): Promise<void> {
    return setFilters(clearedStatFilters());
  }

  /** Library contents changed: views that depend on them refetch. */
  function noteLibraryChanged() {
    dataVersion.value += 1;
  }

  function attachFolderTree(tree: FolderTreeRefresh) {
    folderTree = tree;
  }

  const options = createFilterOptions(filters, dataVersion);

  /**
   * Sends the first list's request at once, so that the start-up calls the
   * list does not need queue behind it instead of before it. Nothing is
   * shown from it until the first load runs in its usual place.
   */
  function prefetchFiles() {
    if (early || listLoads.count > 0 || filters.sidebarFilter === 'duplicates') return;
    const dto = buildFiltersDto(filters, sortBy.value, sortDir.value);
    const answer = api.getFiles(dto);
    // A failure is the first load's to report.
    answer.catch(() => {});
    early = { key: JSON.stringify(dto), loadsBefore: listLoads.count, answer };
  }

  // ---- Selection and the active file ----

  function selectFile(index: number, event?: ClickModifiers) {
    const row = files.value[index];
    if (!row) return;
    if (event?.shiftKey && anchorIndex !== null) {
      const from = Math.min(anchorIndex, index);
      const to = Math.max(anchorIndex, index);
      selectedIds.value = new Set(files.value.slice(from, to + 1).map((f) => f.id));
      activeFile.value = row;
      return;
    }
    if (event && !event.shiftKey && (event.ctrlKey || event.metaKey)) {
      toggleSelection(index);
      return;
    }
    selectedIds.value = new Set([row.id]);
    activeFile.value = row;
    anchorIndex = index;
  }

  function toggleSelection(index: number) {
    const row = files.value[index];
    if (!row) return;
    const next = new Set(selectedIds.value);
    if (next.has(row.id)) {
      next.delete(row.id);
    } else {
      next.add(row.id);
      activeFile.value = row;
    }
    selectedIds.value = next;
    anchorIndex = index;
  }

  function selectFileForEditing(index: number) {
    const row = files.value[index];
    if (!row) return;
    selectedIds.value = new Set([row.id]);
    anchorIndex = index;
  }

  function selectAll() {
    if (files.value.length === 0) return;
    selectedIds.value = new Set(rawFiles().map((f) => f.id));
    if (!activeFile.value) {
      activeFile.value = files.value[0];
      anchorIndex = 0;
    } else {
      anchorIndex = Math.max(activeIndex.value, 0);
    }
  }

  /** The index a step from the row at `from` (the active row by default) lands on: what `navigateBy` selects. */
  function stepTarget(step: number, from: number = activeIndex.value): number {
    const last = files.value.length - 1;
    const start = from === -1 ? (step > 0 ? -1 : 0) : from;
    return Math.min(Math.max(start + step, 0), Math.max(last, 0));
  }

  function navigateBy(step: number): number {
    const target = stepTarget(step);
    selectFile(target);
    return target;
  }

  /** A new order, kept from run to run; the list reloads with it. */
  function setSort(key: string, direction: string): Promise<void> {
    sortBy.value = key;
    sortDir.value = direction;
    writeLocal(SORT_KEY, JSON.stringify({ sortBy: key, sortDir: direction }));
    return reloadSoon();
  }

  // ---- Markup ----

  /**
   * Sets the value on the known records first and puts the old ones back when
   * the command fails. Missing files are left out: their markup is frozen, and
   * a list of missing files only calls nothing.
   */
  async function optimistic(ids: number[], fields: Patch, command: (ids: number[]) => Promise<unknown>) {
    const live = ids.filter((id) => !knownMissing(id));
    if (live.length === 0) return false;
    rowsChanged();
    const saved: { record: FileDto; old: Patch }[] = [];
    for (const id of live) {
      for (const record of recordsOf(id)) {
        if (record.isMissing) continue;
        const old: Patch = {};
        for (const key of Object.keys(fields) as (keyof Patch)[]) (old as Record<string, unknown>)[key] = record[key];
        saved.push({ record, old });
        Object.assign(record, fields);
      }
    }
    try {
      await command(live);
    } catch (e) {
      for (const { record, old } of saved) Object.assign(record, old);
      throw e;
    }
    return true;
  }

  async function afterCategoryChange(category: string) {
    if (filters.category !== null && filters.category !== category) await loadFiles();
    dataVersion.value += 1;
    void refreshCollectionDetailStats();
  }

  async function updateCategory(id: number, category: string) {
    await api.updateCategory(id, category);
    patch(id, { category });
    await afterCategoryChange(category);
  }

  async function updateCategories(ids: number[], category: string) {
    if (!(await optimistic(ids, { category }, (live) => api.updateCategories(live, category)))) return;
    await afterCategoryChange(category);
  }

  async function updateComment(id: number, comment: string) {
    await api.updateComment(id, comment);
    patch(id, { comment });
    await loadSidebarCounts();
    if (filters.sidebarFilter === 'withComments' && comment.trim() === '') await loadFiles();
    dataVersion.value += 1;
  }

  async function setManualBpm(id: number, bpm: number | null) {
    await api.setManualBpm(id, bpm);
    patch(id, { bpm, bpmSource: bpm === null ? null : 'manual' });
    if (filters.bpmMin !== null || filters.bpmMax !== null || filters.bpmIn.length > 0) await loadFiles();
    dataVersion.value += 1;
  }

  async function afterFavoriteChange(isFavorite: boolean) {
    await loadSidebarCounts();
    if (filters.sidebarFilter === 'favorites' && !isFavorite) await loadFiles();
    dataVersion.value += 1;
  }

  async function toggleFavorite(id: number): Promise<boolean> {
    const answer = await api.toggleFavorite(id);
    patch(id, { isFavorite: answer });
    await afterFavoriteChange(answer);
    return answer;
  }

  async function toggleFavoriteActive() {
    const active = activeFile.value;
    if (!active || active.isMissing) return;
    try {
      await toggleFavorite(active.id);
    } catch (e) {
      toast.show(`Could not change the favourite: ${errorText(e)}`, 'error');
    }
  }

  async function setFavorites(ids: number[], isFavorite: boolean) {
    if (!(await optimistic(ids, { isFavorite }, (live) => api.setFavorites(live, isFavorite)))) return;
    await afterFavoriteChange(isFavorite);
  }

  // ---- Deletions ----

  async function deleteFiles(ids: number[], mode: DeleteMode) {
    rowsChanged();
    let summary: DeleteSummary | null = null;
    let failed = false;
    try {
      summary = await api.deleteFiles(ids, mode);
    } catch (e) {
      failed = true;
      toast.show(`Could not delete the files: ${errorText(e)}`, 'error');
    }
    selectedIds.value = new Set();
    const inDuplicates = filters.sidebarFilter === 'duplicates';
    if (mode !== 'library_only' || failed || inDuplicates) {
      await loadFiles();
      const active = activeFile.value;
      if (active && !rawFiles().some((f) => f.id === active.id)) activeFile.value = null;
      if (inDuplicates) duplicates.pruneChecksToVisible();
    } else {
      const gone = new Set(ids);
      files.value = files.value.filter((f) => !gone.has(f.id));
      if (activeFile.value && gone.has(activeFile.value.id)) activeFile.value = null;
    }
    await afterDelete(summary);
  }

  async function afterDelete(summary: DeleteSummary | null) {
    const message = deletionMessage(summary);
    if (message) toast.show(message, 'error');
    await loadSidebarCounts();
    void loadCollectionStats();
    invalidateCollectionDetailStats();
    if (folderTree) {
      folderTree.clearCountCache();
      void folderTree.refreshCountsForCurrentMode();
    }
    dataVersion.value += 1;
  }

  async function deleteAllMissing() {
    let count: number;
    try {
      count = await api.deleteMissingFiles();
    } catch (e) {
      toast.show(`Could not remove the missing files: ${errorText(e)}`, 'error');
      return;
    }
    selectedIds.value = new Set();
    activeFile.value = null;
    await loadFiles();
    await afterDelete(null);
    toast.show(`${count} file(s) removed from the library`, 'success');
  }

  // ---- Missing files found by the page ----

  function markMissing(path: string) {
    rowsChanged();
    const row = files.value.find((f) => f.path === path);
    if (row) row.isMissing = true;
    const active = activeFile.value;
    if (active && active.path === path) active.isMissing = true;
    if (filters.sidebarFilter !== 'missing') {
      if (row) {
        files.value = files.value.filter((f) => f !== row);
        if (selectedIds.value.has(row.id)) {
          const next = new Set(selectedIds.value);
          next.delete(row.id);
          selectedIds.value = next;
        }
      }
      if (active && active.path === path) activeFile.value = null;
    }
    void refreshAfterMissingChange();
  }

  async function recheckMissing(id: number): Promise<boolean> {
    const path = recordsOf(id)[0]?.path;
    if (path === undefined) return false;
    const exists = await api.checkFileExists(path);
    if (!exists) return false;
    rowsChanged();
    for (const record of recordsOf(id)) record.isMissing = false;
    if (filters.sidebarFilter === 'missing') {
      files.value = files.value.filter((f) => f.id !== id);
      if (selectedIds.value.has(id)) {
        const next = new Set(selectedIds.value);
        next.delete(id);
        selectedIds.value = next;
      }
    }
    void refreshAfterMissingChange();
    return true;
  }

  async function refreshAfterMissingChange() {
    if (folderTree) {
      await folderTree.reloadExpandedTree();
      await folderTree.refreshCountsForCurrentMode();
    }
    void loadSidebarCounts();
    // The collection totals count present files too: the status bar would
    // otherwise lag the sidebar by the file that came back.
    void loadCollectionStats();
    dataVersion.value += 1;
  }

  async function syncActiveFileWithDisk() {
    const active = activeFile.value;
    if (!active || rawFiles().some((f) => f.id === active.id)) return;
    const id = active.id;
    try {
      const exists = await api.checkFileExists(active.path);
      if (activeFile.value && activeFile.value.id === id) activeFile.value.isMissing = !exists;
    } catch {
      // The flag stays as it was.
    }
  }

  /** Which of the dragged files are still on disk; those gone are marked missing here. */
  async function planDragOut(paths: readonly string[]): Promise<DragPlan> {
    const plan = await planDrag(paths, api.checkFileExists);
    for (const path of plan.gone) markMissing(path);
    return plan;
  }

  // ---- Caches ----

  function getPeaks(id: number): number[] {
    return peaksCache.get(id) ?? [];
  }

  async function loadPeaksForIds(ids: number[]) {
    const wanted = [...new Set(ids)].filter((id) => !peaksCache.has(id) && !peaksInFlight.has(id));
    if (wanted.length === 0) return;
    peaksInFlight = new Set([...peaksInFlight, ...wanted]);
    try {
      const answer = await api.getMiniPeaks(wanted);
      for (const [key, values] of Object.entries(answer)) peaksCache.set(Number(key), values);
    } finally {
      const done = new Set(wanted);
      peaksInFlight = new Set([...peaksInFlight].filter((id) => !done.has(id)));
    }
  }

  async function loadAudioLevels(id: number) {
    if (levelsCache.has(id) || levelsInFlight.has(id)) return;
    const current = levelsLoads.current();
    const known = files.value.find((f) => f.id === id) ?? (activeFile.value?.id === id ? activeFile.value : null);
    const lacked = known !== null && (known.peakAbs === null || known.rmsTotal === null);
    levelsInFlight = new Set([...levelsInFlight, id]);
    try {
      const answer = await getAudioLevels(id);
      if (!current()) return;
      levelsCache.set(id, answer);
      for (const record of recordsOf(id)) {
        record.peakAbs = answer.peakAbs;
        record.rmsTotal = answer.rmsTotal;
      }
      if (lacked && (sortBy.value === 'peakAbs' || sortBy.value === 'rmsTotal')) await loadFiles();
    } catch {
      if (current()) levelsCache.set(id, null);
    } finally {
      if (current()) {
        const next = new Set(levelsInFlight);
        next.delete(id);
        levelsInFlight = next;
      }
    }
  }

  function invalidateAudioLevels() {
    levelsLoads.drop();
    levelsCache.clear();
    levelsInFlight = new Set();
  }

  // ---- Counts and statistics ----

  async function loadSidebarCounts() {
    const current = countsLoads.next();
    try {
      const answer = await api.getSidebarCounts();
      if (current()) sidebarCounts.value = { ...zeroCounts(), ...answer };
    } catch {
      // The old counts stay.
    }
  }

  async function loadCollectionStats() {
    const current = statsLoads.next();
    try {
      const answer = await api.getStats();
      if (current()) collectionStats.value = answer;
    } catch {
      // The old totals stay.
    }
  }

  function invalidateCollectionDetailStats() {
    detailStatsLoads.drop();
    collectionDetailStats.value = null;
  }

  async function loadCollectionDetailStats() {
    const current = detailStatsLoads.next();
    const answer = await api.getCollectionStats();
    if (current()) collectionDetailStats.value = { categories: [], ...answer };
  }

  /** The sidebar's category counts (the collection statistics); a failure is told. */
  async function loadCategoryCounts() {
    try {
      await loadCollectionDetailStats();
    } catch (e) {
      toast.show(`Could not load category counts: ${errorText(e)}`, 'error');
    }
  }

  async function refreshCollectionDetailStats() {
    if (collectionDetailStats.value === null) return;
    try {
      await loadCollectionDetailStats();
    } catch {
      // The distributions shown stay.
    }
  }

  // ---- Rows of a running scan ----

  function appendBatch(batch: FileDto[]) {
    if (batch.length === 0) return;
    rowsChanged();
    batchesDuringLoad?.push(batch);
    if (!isDefaultView(filters, sortBy.value, sortDir.value)) return;
    appendRows(batch);
  }

  /** Appends, in place, the rows whose id is not listed yet, in batch order. */
  function appendRows(batch: FileDto[]) {
    const rows = rawFiles();
    const fresh = tally.admit(rows, batch);
    if (fresh.length === 0) return;
    for (const f of fresh) rows.push(f);
    triggerRef(files);
  }

  return {
    files,
    loading,
    activeFile,
    selectedIds,
    // Read-only outside: the actions below are the only writers.
    filters: readonly(filters) as FilterView,
    sortBy: computed(() => sortBy.value),
    sortDir: computed(() => sortDir.value),
    dataVersion: computed(() => dataVersion.value),
    scopedCategories: options.scopedCategories,
    scopedChannels: options.scopedChannels,
    scopedBitDepths: options.scopedBitDepths,
    scopedSampleRates: options.scopedSampleRates,
    scopedBpmValues: options.scopedBpmValues,
    scopedTags: options.scopedTags,
    optionCounts: options.optionCounts,
    rememberedTags: options.rememberedTags,
    fetchFilterOptions: options.fetchFilterOptions,
    setFilters,
    resetFilters,
    setTagMode,
    selectQuickFilter,
    selectFolder,
    toggleCategory,
    applyStatFilter,
    clearStatFilters,
    noteLibraryChanged,
    attachFolderTree,
    sidebarCounts,
    collectionStats,
    collectionDetailStats,
    activeIndex,
    activeAudioLevels,
    filteredDuration,
    listedSize,
    selectedSize,
    duplicateMeta: duplicates.duplicateMeta,
    duplicateTotals: duplicates.duplicateTotals,
    duplicateChecks: duplicates.duplicateChecks,
    duplicateStats: duplicates.duplicateStats,
    duplicateFilters: duplicates.duplicateFilters,
    duplicateFolderSort: duplicates.duplicateFolderSort,
    duplicateCheckedSize: duplicates.duplicateCheckedSize,
    duplicateGroupSizes: duplicates.duplicateGroupSizes,
    duplicateFolders: duplicates.duplicateFolders,
    duplicateLevels: duplicates.duplicateLevels,
    reloadDuplicates: duplicates.reloadDuplicates,
    setDuplicateFilters: duplicates.setDuplicateFilters,
    toggleDuplicateFolderSort: duplicates.toggleDuplicateFolderSort,
    toggleDuplicateCheck: duplicates.toggleDuplicateCheck,
    checkDuplicateRange: duplicates.checkDuplicateRange,
    checkDuplicatesInFolder: duplicates.checkDuplicatesInFolder,
    duplicateDeleteGroups: duplicates.duplicateDeleteGroups,
    deleteDuplicates: duplicates.deleteDuplicates,
    loadFiles,
    prefetchFiles,
    selectFile,
    toggleSelection,
    selectFileForEditing,
    selectAll,
    navigateBy,
    stepTarget,
    setSort,
    updateCategory,
    updateCategories,
    updateComment,
    setManualBpm,
    toggleFavorite,
    toggleFavoriteActive,
    setFavorites,
    deleteFiles,
    afterDelete,
    deleteAllMissing,
    markMissing,
    recheckMissing,
    syncActiveFileWithDisk,
    planDragOut,
    getPeaks,
    loadPeaksForIds,
    loadAudioLevels,
    invalidateAudioLevels,
    loadSidebarCounts,
    loadCollectionStats,
    loadCollectionDetailStats,
    loadCategoryCounts,
    refreshCollectionDetailStats,
    invalidateCollectionDetailStats,
    appendBatch,
  };
});
