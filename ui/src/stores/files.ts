// The library query and its rows: the one owner of the query (the filters
// and sort are read-only outside this store and change only through its
// named actions, which apply the change and reload the list once per tick),
// the listed rows and the commands that change them, the filter options,
// and the mini-waveform and level caches. The selection and the active file
// live in ./selection, the duplicates view's filters, checks and answer
// record in ./duplicates (read here, never written), the counts and
// statistics in ./stats; what follows a list load or a change of the
// library across stores lives in ../sync/library. Late answers are dropped (the latest answer wins) so a
// slow request never undoes a newer one.
import { defineStore } from 'pinia';
import { computed, reactive, readonly, ref, shallowReactive, shallowRef, toRaw, triggerRef } from 'vue';
import { errorText } from '../api/commands';
import * as api from '../api/files';
import { getAudioLevels } from '../api/audio';
import { getDuplicates } from '../api/duplicates';
import type {
  AudioLevels,
  DeleteMode,
  DeleteSummary,
  DuplicateList,
  FileDto,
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
import { filterDuplicates, sortByFolder } from '../lib/duplicates';
import { latestAnswer } from '../lib/latestAnswer';
import { folderSelection, quickFilterSelection } from '../lib/sidebarSelection';
import { clearedStatFilters, statFilterClick, type StatsSection } from '../lib/statsFilters';
import { useDuplicatesStore } from './duplicates';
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

export type Patch = Partial<Pick<FileDto, 'category' | 'comment' | 'bpm' | 'bpmSource' | 'isFavorite'>>;


export const useFilesStore = defineStore('files', () => {
  const toast = useToastStore();
  const duplicates = useDuplicatesStore();

  moveLegacyKey(LEGACY_SORT_KEY, SORT_KEY);
  const storedSort = readStoredSort(readLocal(SORT_KEY));

  const files = ref<FileDto[]>([]);
  const loading = ref(false);
  /** Lists applied by a load (not by a change of rows in place): the selection follows each. */
  const loadsApplied = shallowRef(0);
  /** The `get_duplicates` answer the listed rows come from; null while another view is listed. */
  const shownDuplicates = shallowRef<DuplicateList | null>(null);
  const filters = reactive<FileFilters>(initialFilters(readLocal(TAG_MODE_KEY) === 'all' ? 'all' : 'any'));
  const sortBy = ref(storedSort.sortBy);
  const sortDir = ref(storedSort.sortDir);
  // Filled entry by entry; the list redraws the rows whose entry arrived.
  const peaksCache = shallowReactive(new Map<number, number[]>());
  let peaksInFlight = new Set<number>();
  const levelsCache = shallowReactive(new Map<number, AudioLevels | null>());
  let levelsInFlight = new Set<number>();
  const listLoads = latestAnswer();
  const levelsLoads = latestAnswer();

  // Two ways a list is had without waiting for get_files, both dropped by
  // any change of the rows the page makes or hears of (`rowsChanged`, which
  // the sync door calls with every change of the library's contents):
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

  // Whole-list passes read the plain rows: going through the reactive proxies
  // makes one proxy per row and costs hundreds of milliseconds at 100,000 rows.
  // The list is replaced by loads and removals and grown in place only by a
  // running scan (`appendRows`, which triggers the ref); a row's id, length
  // and size never change. What is derived from the whole list is worked out
  // once per list and then only over the rows a scan added, so a batch costs
  // what the batch costs.
  const rawFiles = () => toRaw(files.value);
  const tally = listTally();
  /** Where the listed row with that id stands, -1 when it is not listed. */
  function indexOfId(id: number): number {
    return tally.of(rawFiles()).at.get(id) ?? -1;
  }
  /** The listed row with that id (the record the list shows), if listed. */
  function recordOf(id: number): FileDto | undefined {
    const index = indexOfId(id);
    return index === -1 ? undefined : files.value[index];
  }
  /** The levels read for a file this run: undefined when never asked, null when unreadable. */
  function levelsOf(id: number): AudioLevels | null | undefined {
    if (!levelsCache.has(id)) return undefined;
    return levelsCache.get(id) ?? null;
  }
  const filteredDuration = computed(() => tally.of(rawFiles()).duration);
  /** Sum of `fileSize` over the listed rows (a missing size counts 0). */
  const listedSize = computed(() => tally.of(rawFiles()).size);
  /** Sum of `fileSize` over the listed rows whose id is in `ids`. */
  function sizeOf(ids: ReadonlySet<number>): number {
    return tally.selectedSize(rawFiles(), ids);
  }

  /** Listed and every record of it missing: its markup stays frozen. */
  function isListedMissing(id: number): boolean | undefined {
    const row = recordOf(id);
    return row === undefined ? undefined : row.isMissing;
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

  /**
   * A load's rows on screen (from a duplicates answer, or not); the sync door
   * follows each with the counts and totals and the duplicates view's record.
   */
  function applyRows(rows: FileDto[], duplicatesAnswer: DuplicateList | null) {
    shownDuplicates.value = duplicatesAnswer;
    loadsApplied.value += 1;
    files.value = rows;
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
      let duplicatesAnswer: DuplicateList | null = null;
      if (filters.sidebarFilter === 'duplicates') {
        duplicatesAnswer = await getDuplicates();
        if (!current()) return;
        // The view's own filters and order, as the duplicates store builds them.
        rows = sortByFolder(filterDuplicates(duplicatesAnswer.rows, duplicates.duplicateFilters), duplicates.duplicateFolderSort);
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
      applyRows(rows, duplicatesAnswer);
      if (askedDefault && defaultView()) for (const batch of heard) appendRows(batch);
    } catch (e) {
      if (current()) toast.show(`Could not load the file list: ${errorText(e)}`, 'error');
    } finally {
      if (current()) {
        loading.value = false;
        batchesDuringLoad = null;
      }
    }
  }

  /** The duplicates view lists its rows again after its own filters or order changed (no command is sent). */
  function relistDuplicates() {
    if (shownDuplicates.value !== null && filters.sidebarFilter === 'duplicates') files.value = duplicates.viewRows;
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

  /** The search text of the toolbar. */
  function setSearch(text: string): Promise<void> {
    return setFilters({ search: text });
  }

  /** The duration range of the filter bar (seconds; null ends are open). */
  function setDurationRange(min: number | null, max: number | null): Promise<void> {
    return setFilters({ durationMin: min, durationMax: max });
  }

  /** The file-size range of the filter bar (bytes; null ends are open). */
  function setSizeRange(min: number | null, max: number | null): Promise<void> {
    return setFilters({ sizeMin: min, sizeMax: max });
  }

  /** Tempos picked one by one; `keepRange` false lifts a tempo range at the same time. */
  function setBpmValues(bpmIn: number[], keepRange = true): Promise<void> {
    return setFilters(keepRange ? { bpmIn } : { bpmIn, bpmMin: null, bpmMax: null });
  }

  /** A tempo range; the tempos picked one by one are lifted. */
  function setBpmRange(min: number | null, max: number | null): Promise<void> {
    return setFilters({ bpmIn: [], bpmMin: min, bpmMax: max });
  }

  /** The category of the filter bar (null: any). */
  function setCategoryFilter(category: string | null): Promise<void> {
    return setFilters({ category });
  }

  /** One of the technical filters (channels, bit depth, sample rate; null: any). */
  function setTechnicalFilter(key: 'channels' | 'bitDepth' | 'sampleRate', value: number | null): Promise<void> {
    return setFilters({ [key]: value });
  }

  /** The tags the list must carry (by the tag mode). */
  function setTagFilter(tagIds: number[]): Promise<void> {
    return setFilters({ tagIds: [...new Set(tagIds)] });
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

  /** A quick filter of the sidebar; the duplicates view searches again even when it is shown. */
  function selectQuickFilter(value: SidebarFilter): Promise<void> {
    const reload = setFilters(quickFilterSelection(value));
    return value === 'duplicates' ? loadFiles() : reload;
  }

  /** A folder of the tree, or the whole library (null). */
  function selectFolder(path: string | null): Promise<void> {
    return setFilters(folderSelection(path));
  }

  /** A source folder by its id (null: none); the folder of the tree stays. */
  function setSourceFolder(folderId: number | null): Promise<void> {
    return setFilters({ folderId });
  }

  /** The folders lift their narrowing (the sidebar shows categories); the view stays. */
  function clearFolderFilter(): Promise<void> {
    return setFilters({ folderId: null, subdirPath: null });
  }

  /** The folder filter named a source that was absorbed into `folderId`: it now names the folder inside it. */
  function moveFolderFilter(absorbed: ReadonlyMap<number, string>, folderId: number): Promise<void> | null {
    if (filters.folderId === null || !absorbed.has(filters.folderId)) return null;
    return setFilters({ subdirPath: absorbed.get(filters.folderId) ?? null, folderId });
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

  const options = createFilterOptions(filters);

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

  /** A new order, kept from run to run; the list reloads with it. */
  function setSort(key: string, direction: string): Promise<void> {
    sortBy.value = key;
    sortDir.value = direction;
    writeLocal(SORT_KEY, JSON.stringify({ sortBy: key, sortDir: direction }));
    return reloadSoon();
  }

  // ---- Markup of the listed rows ----

  /**
   * Changes the present listed rows whose id is among `ids`; answers the
   * undo. Missing rows keep their markup frozen.
   */
  function patchRows(ids: readonly number[], change: (record: FileDto) => void): () => void {
    rowsChanged();
    const saved: { record: FileDto; old: FileDto }[] = [];
    for (const id of new Set(ids)) {
      const record = recordOf(id);
      if (!record || record.isMissing) continue;
      saved.push({ record, old: { ...record } });
      change(record);
    }
    return () => {
      for (const { record, old } of saved) Object.assign(record, old);
    };
  }

  const assigning = (fields: Patch) => (record: FileDto) => void Object.assign(record, fields);

  /**
   * Sets the value on the listed rows first and puts the old ones back when
   * the command fails; `ids` are the present files only.
   */
  async function optimistic(ids: number[], fields: Patch, command: (ids: number[]) => Promise<unknown>) {
    const undo = patchRows(ids, assigning(fields));
    try {
      await command(ids);
    } catch (e) {
      undo();
      throw e;
    }
  }

  async function updateCategory(id: number, category: string) {
    await api.updateCategory(id, category);
    patchRows([id], assigning({ category }));
  }

  function updateCategories(ids: number[], category: string) {
    return optimistic(ids, { category }, (live) => api.updateCategories(live, category));
  }

  async function updateComment(id: number, comment: string) {
    await api.updateComment(id, comment);
    patchRows([id], assigning({ comment }));
  }

  async function setManualBpm(id: number, bpm: number | null) {
    await api.setManualBpm(id, bpm);
    patchRows([id], assigning({ bpm, bpmSource: bpm === null ? null : 'manual' }));
  }

  async function toggleFavorite(id: number): Promise<boolean> {
    const answer = await api.toggleFavorite(id);
    patchRows([id], assigning({ isFavorite: answer }));
    return answer;
  }

  function setFavorites(ids: number[], isFavorite: boolean) {
    return optimistic(ids, { isFavorite }, (live) => api.setFavorites(live, isFavorite));
  }

  // ---- Rows leaving the library ----

  /** Sends a deletion; a refusal is told and answers null with `failed`. */
  async function deleteFiles(ids: number[], mode: DeleteMode): Promise<{ summary: DeleteSummary | null; failed: boolean }> {
    rowsChanged();
    try {
      return { summary: await api.deleteFiles(ids, mode), failed: false };
    } catch (e) {
      toast.show(`Could not delete the files: ${errorText(e)}`, 'error');
      return { summary: null, failed: true };
    }
  }

  /** Removes every missing file from the library; answers the count, or null after telling a refusal. */
  async function deleteAllMissing(): Promise<number | null> {
    try {
      return await api.deleteMissingFiles();
    } catch (e) {
      toast.show(`Could not remove the missing files: ${errorText(e)}`, 'error');
      return null;
    }
  }

  /** Takes rows out of the list without asking the core again. */
  function removeRows(ids: Iterable<number>) {
    const gone = new Set(ids);
    files.value = files.value.filter((f) => !gone.has(f.id));
  }

  // ---- Missing files found by the page ----

  /** Marks the listed row at `path` missing; outside the missing view it leaves the list. */
  function markRowMissing(path: string) {
    rowsChanged();
    const row = files.value.find((f) => f.path === path);
    if (!row) return;
    row.isMissing = true;
    if (filters.sidebarFilter !== 'missing') files.value = files.value.filter((f) => f !== row);
  }

  /** Asks whether a file is on disk again; when it is, its listed row is present (and leaves the missing view). */
  async function recheckRow(id: number, path: string): Promise<boolean> {
    const exists = await api.checkFileExists(path);
    if (!exists) return false;
    rowsChanged();
    const row = recordOf(id);
    if (row) row.isMissing = false;
    if (filters.sidebarFilter === 'missing') files.value = files.value.filter((f) => f.id !== id);
    return true;
  }

  /** Which of the dragged files are still on disk. */
  function planDragOut(paths: readonly string[]): Promise<DragPlan> {
    return planDrag(paths, api.checkFileExists);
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

  /**
   * Reads a file's levels once per run; the listed row (and `also`, the
   * active file when it is a record of its own) take them.
   */
  async function loadAudioLevels(id: number, also: FileDto | null = null) {
    if (levelsCache.has(id) || levelsInFlight.has(id)) return;
    const current = levelsLoads.current();
    const known = recordOf(id) ?? (also?.id === id ? also : null);
    const lacked = known !== null && (known.peakAbs === null || known.rmsTotal === null);
    levelsInFlight = new Set([...levelsInFlight, id]);
    try {
      const answer = await getAudioLevels(id);
      if (!current()) return;
      levelsCache.set(id, answer);
      for (const record of new Set([recordOf(id), also?.id === id ? also : undefined])) {
        if (!record) continue;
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
    // Read-only outside: the actions below are the only writers.
    // Grown in place by a running scan (the ref is triggered), so it is handed out as it is.
    files,
    loading: computed(() => loading.value),
    loadsApplied: computed(() => loadsApplied.value),
    shownDuplicates: computed(() => shownDuplicates.value),
    filters: readonly(filters) as FilterView,
    sortBy: computed(() => sortBy.value),
    sortDir: computed(() => sortDir.value),
    scopedCategories: options.scopedCategories,
    scopedChannels: options.scopedChannels,
    scopedBitDepths: options.scopedBitDepths,
    scopedSampleRates: options.scopedSampleRates,
    scopedBpmValues: options.scopedBpmValues,
    scopedTags: options.scopedTags,
    optionCounts: options.optionCounts,
    rememberedTags: options.rememberedTags,
    fetchFilterOptions: options.fetchFilterOptions,
    setSearch,
    setDurationRange,
    setSizeRange,
    setBpmValues,
    setBpmRange,
    setCategoryFilter,
    setTechnicalFilter,
    setTagFilter,
    resetFilters,
    setTagMode,
    selectQuickFilter,
    relistDuplicates,
    selectFolder,
    moveFolderFilter,
    setSourceFolder,
    clearFolderFilter,
    toggleCategory,
    applyStatFilter,
    clearStatFilters,
    filteredDuration,
    listedSize,
    sizeOf,
    indexOfId,
    recordOf,
    levelsOf,
    isListedMissing,
    loadFiles,
    prefetchFiles,
    setSort,
    patchRows,
    /** The library's contents changed: lists kept for reuse are dropped (the sync door calls it). */
    rowsChanged,
    updateCategory,
    updateCategories,
    updateComment,
    setManualBpm,
    toggleFavorite,
    setFavorites,
    deleteFiles,
    deleteAllMissing,
    removeRows,
    markRowMissing,
    recheckRow,
    planDragOut,
    getPeaks,
    loadPeaksForIds,
    loadAudioLevels,
    invalidateAudioLevels,
    appendBatch,
  };
});
