// Folders and background jobs: the source and excluded folders, the folder
// tree's cache with its counts and highlight, and the one job the core runs
// at a time (scan, tempo estimation or the start-up tempo-tag read) with its
// progress and messages. The core's events that report a job reach this
// store through the sync module (../sync), which calls the actions below;
// what a folder's addition, a job's start or its removal changes in other
// stores (the active file, the folder filter, the statistics) lives there
// too: this store reads and writes only its own state.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { errorText } from '../api/commands';
import * as api from '../api/folders';
import { getFolderFileCounts } from '../api/files';
import type { AddFolderResult, DeleteMode, ExcludedFolderDto, FileDto, FolderDto, ScanProgress, ScanSummary } from '../api/records';

/** A folder added by `add_folder`, as its answer tells it. */
export type AddedFolder = Extract<AddFolderResult, { kind: 'added' }>;
/** A folder added inside a source, as its answer tells it. */
export type InsideFolder = Extract<AddFolderResult, { kind: 'inside' | 'insideRestored' }>;
import { cancelScan as cancelScanCommand, rescanAll as rescanAllCommand, rescanFolder as rescanFolderCommand, scanFolder, SCAN_ALREADY_RUNNING } from '../api/scan';
import { estimateTempoArea } from '../api/tempo';
import { isSameOrInside, isWithin, nearestContainingRoot, scanSummaryToast } from '../lib/folderText';
import { latestAnswer } from '../lib/latestAnswer';
import { readLocal, writeLocal } from './storage';
import { baseName, parentPath } from '../lib/paths';
import { readableName } from '../lib/readableName';
import { useLayoutStore } from './layout';
import { useToastStore } from './toast';

export const TREE_MODE_KEY = 'tolvy_tree_mode';
export const SIDEBAR_GROUPING_KEY = 'tolvy_sidebar_grouping';

export type TreeMode = 'compact' | 'flat';
export type SidebarGrouping = 'folders' | 'categories';

interface PendingReveal {
  folder: string;
  rootPath: string | null;
}

const idleProgress = (): ScanProgress => ({ scanned: 0, total: 0, files: [] });

export const useFoldersStore = defineStore('folders', () => {
  const toast = useToastStore();
  const layout = useLayoutStore();

  const folders = ref<FolderDto[]>([]);
  const foldersLoaded = ref(false);
  const scanning = ref(false);
  const scanProgress = ref<ScanProgress>(idleProgress());
  const excludedFolders = ref<ExcludedFolderDto[]>([]);
  const excludedFoldersLoaded = ref(false);
  const excludedFoldersSheetOpen = ref(false);
  const expandedPaths = ref<Set<string>>(new Set());
  const childrenCache = ref<Map<string, string[]>>(new Map());
  const loadingPaths = ref<Set<string>>(new Set());
  const treeMode = ref<TreeMode>(readLocal(TREE_MODE_KEY) === 'flat' ? 'flat' : 'compact');
  const sidebarGrouping = ref<SidebarGrouping>(readLocal(SIDEBAR_GROUPING_KEY) === 'categories' ? 'categories' : 'folders');
  const countCache = ref<Map<string, number>>(new Map());
  const highlightedPath = ref<string | null>(null);
  const highlightNonce = ref(0);

  const treeLoads = latestAnswer();
  const countLoads = latestAnswer();
  let countsRequested = new Set<string>();
  const runningChildren = new Map<string, Promise<void>>();
  const excludedLoads = latestAnswer();
  let pendingReveal: PendingReveal | null = null;
  let foldersLoad: Promise<void> | null = null;
  // Job starts wait until the core's events are listened to (the sync module says when).
  let listening: Promise<void> = Promise.resolve();

  const activeFolders = computed(() =>
    folders.value.filter((f) => !excludedFolders.value.some((x) => isSameOrInside(x.path, f.path))),
  );
  const flatFirstLevelNodes = computed(() =>
    activeFolders.value.flatMap((f) =>
      (childrenCache.value.get(f.path) ?? []).map((path) => ({ path, sourceFolderId: f.id })),
    ),
  );
  const flatFirstLevel = computed(() => flatFirstLevelNodes.value.map((n) => n.path));

  function withMap<K, V>(source: Map<K, V>, change: (m: Map<K, V>) => void): Map<K, V> {
    const next = new Map(source);
    change(next);
    return next;
  }

  function clearProgress() {
    scanning.value = false;
    scanProgress.value = idleProgress();
  }

  function canRevealInTree() {
    return !layout.compactMode && sidebarGrouping.value === 'folders';
  }

  // ---- Job progress (driven by the core's events) ----

  function showProgress(progress: ScanProgress) {
    scanning.value = true;
    scanProgress.value = progress;
  }

  /** A job runs whose progress is yet to be shown. */
  function markScanning() {
    scanning.value = true;
  }

  function showScanSummary(summary: ScanSummary) {
    const message = scanSummaryToast(summary);
    if (message) toast.show(message.text, message.kind);
  }

  /** The reveal an added folder asked for, repeated once its scan is done (at most once). */
  async function revealPendingFolder() {
    const reveal = pendingReveal;
    pendingReveal = null;
    if (reveal && canRevealInTree() && highlightedPath.value === reveal.folder) {
      await revealFolder(reveal.folder, reveal.rootPath);
    }
  }

  function waitForListeners(ready: Promise<void>) {
    listening = ready;
  }

  // ---- Folder lists ----

  function loadFolders(): Promise<void> {
    if (foldersLoad) return foldersLoad;
    foldersLoad = (async () => {
      try {
        const [answer] = await Promise.all([
          api.getFolders().then(
            (list) => ({ ok: true as const, list }),
            (error: unknown) => ({ ok: false as const, error }),
          ),
          loadExcludedFolders(),
        ]);
        if (answer.ok) {
          folders.value = answer.list;
          await refreshCountsForCurrentMode();
        } else {
          toast.show(`Could not load the folder list: ${errorText(answer.error)}`, 'error');
        }
      } finally {
        foldersLoaded.value = true;
        foldersLoad = null;
      }
    })();
    return foldersLoad;
  }

  async function loadExcludedFolders() {
    const current = excludedLoads.next();
    try {
      const answer = await api.listExcludedFolders();
      if (current()) excludedFolders.value = answer;
    } catch (e) {
      if (current()) {
        toast.show(`Could not load the excluded folder list: ${errorText(e)}`, 'error');
      }
    } finally {
      excludedFoldersLoaded.value = true;
    }
  }

  async function setFolderExcluded(path: string, excluded: boolean, excludedAt?: number | null): Promise<boolean> {
    try {
      await api.setFolderExcluded(path, excluded, excludedAt ?? null);
    } catch (e) {
      toast.show(`Could not update the folder exclusion: ${errorText(e)}`, 'error');
      return false;
    }
    await loadExcludedFolders();
    return true;
  }

  function openExcludedFoldersSheet() {
    excludedFoldersSheetOpen.value = true;
  }
  function closeExcludedFoldersSheet() {
    excludedFoldersSheetOpen.value = false;
  }

  // ---- Jobs ----

  /**
   * A start that failed ends the job it began. A refusal because another job
   * runs ends nothing: that job's own done event clears the progress.
   */
  function startFailed(error: unknown, message: string) {
    const text = errorText(error);
    if (text !== SCAN_ALREADY_RUNNING) clearProgress();
    pendingReveal = null;
    toast.show(`${message}: ${text}`, 'error');
  }

  function beginJob() {
    scanning.value = true;
  }

  /**
   * Asks the core to add a folder through its picker; answers what it added,
   * or null when a job runs, the picker was cancelled or the core refused
   * (its text is told).
   */
  async function pickFolder(): Promise<AddFolderResult | null> {
    if (scanning.value) return null;
    await listening;
    try {
      return await api.addFolder();
    } catch (e) {
      toast.show(errorText(e), 'error');
      return null;
    }
  }

  /** A folder inside a source: that folder is scanned, and the tree opens down to it. */
  async function scanInsideFolder(answer: InsideFolder) {
    if (answer.kind === 'insideRestored') await loadFolders();
    const reveal = canRevealInTree();
    if (reveal) pendingReveal = { folder: answer.path, rootPath: answer.rootPath };
    await rescanFolder(answer.folderId, answer.path);
    if (reveal) await revealFolder(answer.path, answer.rootPath);
  }

  /**
   * A new source: the job begins and the folders are read again; when it
   * took in sources of its own, the tree starts afresh and the merge is told.
   * Answers the absorbed sources (id → path) and the new one, or null when
   * none was absorbed or the new one is not listed. A failure reaches the caller.
   */
  async function takeInAddedFolder(added: AddedFolder): Promise<{ absorbed: Map<number, string>; source: FolderDto } | null> {
    const absorbedPaths = new Set(added.absorbed);
    const absorbed = folders.value.filter((f) => absorbedPaths.has(f.path));
    beginJob();
    if (absorbed.length > 0) clearTreeCache();
    await loadFolders();
    if (absorbed.length === 0) return null;
    const source = folders.value.find((f) => f.id === added.folderId);
    if (!source) return null;
    const root = readableName(baseName(source.path));
    toast.show(
      absorbed.length === 1
        ? `${readableName(baseName(absorbed[0].path))} is now shown inside ${root}`
        : `${absorbed.length} folders are now shown inside ${root}`,
      'success',
    );
    return { absorbed: new Map(absorbed.map((f) => [f.id, f.path])), source };
  }

  /** The scan of a newly added source; a failure reaches the caller. */
  async function scanAddedFolder(folderId: number) {
    await scanFolder(folderId);
  }

  async function rescanAll() {
    if (scanning.value) return;
    await listening;
    beginJob();
    try {
      await rescanAllCommand();
    } catch (e) {
      startFailed(e, 'Could not start the scan');
    }
  }

  async function rescanFolder(folderId: number, path: string) {
    if (scanning.value) return;
    await listening;
    beginJob();
    try {
      await rescanFolderCommand(folderId, path);
    } catch (e) {
      startFailed(e, 'Could not start the scan');
    }
  }

  async function estimateTempoFolder(root: string) {
    if (scanning.value) return;
    await listening;
    scanning.value = true;
    try {
      await estimateTempoArea(root);
    } catch (e) {
      startFailed(e, 'Could not start tempo estimation');
    }
  }

  async function cancelScan() {
    await cancelScanCommand();
  }

  // ---- Removing folders ----

  /**
   * Removes a folder's files from the library (and from disk, by `mode`) and
   * drops it from the tree; a refusal is told and the folders are read again.
   */
  async function deleteFolderFiles(path: string, mode: DeleteMode): Promise<boolean> {
    const isSource = folders.value.some((f) => f.path === path);
    try {
      await api.deleteFolderFiles(path, mode);
    } catch (e) {
      toast.show(`Could not remove the folder: ${errorText(e)}`, 'error');
      clearTreeCache();
      await loadFolders();
      return false;
    }
    if (isSource) {
      clearTreeCache();
      await loadFolders();
    } else {
      if (mode === 'library_only') await loadExcludedFolders();
      removeTreeNode(path);
      clearCountCache();
      void refreshCountsForCurrentMode();
    }
    return true;
  }

  // ---- The tree ----

  function loadChildren(path: string, force = false): Promise<void> {
    if (!force && childrenCache.value.has(path)) return Promise.resolve();
    const running = runningChildren.get(path);
    if (running) return running;
    const current = treeLoads.current();
    loadingPaths.value = new Set([...loadingPaths.value, path]);
    const request = (async () => {
      try {
        const children = await api.getSubdirs(path);
        if (current()) childrenCache.value = withMap(childrenCache.value, (m) => m.set(path, children));
      } catch (e) {
        if (!current()) return;
        if (!force || !childrenCache.value.has(path)) {
          childrenCache.value = withMap(childrenCache.value, (m) => m.set(path, []));
        }
        toast.show(`Could not load subfolders: ${errorText(e)}`, 'error');
      } finally {
        if (current()) {
          runningChildren.delete(path);
          const next = new Set(loadingPaths.value);
          next.delete(path);
          loadingPaths.value = next;
        }
      }
    })();
    runningChildren.set(path, request);
    return request;
  }

  function toggleExpand(path: string) {
    const next = new Set(expandedPaths.value);
    if (next.has(path)) {
      next.delete(path);
    } else {
      next.add(path);
      void loadChildren(path, true);
    }
    expandedPaths.value = next;
  }

  function resetTree(keep: Set<string>) {
    treeLoads.drop();
    childrenCache.value = withMap(childrenCache.value, (m) => {
      for (const key of [...m.keys()]) if (!keep.has(key)) m.delete(key);
    });
    loadingPaths.value = new Set();
    runningChildren.clear();
    clearCountCache();
  }

  function clearTreeCache() {
    resetTree(new Set());
    expandedPaths.value = new Set();
    clearHighlight();
  }

  async function reloadExpandedTree() {
    const keep = new Set(expandedPaths.value);
    if (treeMode.value === 'flat') for (const f of folders.value) keep.add(f.path);
    resetTree(keep);
    highlightNonce.value += 1;
    await Promise.all([...keep].map((p) => loadChildren(p, true)));
  }

  function removeTreeNode(path: string) {
    const parent = parentPath(path);
    childrenCache.value = withMap(childrenCache.value, (m) => {
      const siblings = m.get(parent);
      if (siblings) m.set(parent, siblings.filter((p) => p !== path));
      for (const key of [...m.keys()]) if (isWithin(path, key)) m.delete(key);
    });
    expandedPaths.value = new Set([...expandedPaths.value].filter((p) => !isWithin(path, p)));
    loadingPaths.value = new Set([...loadingPaths.value].filter((p) => !isWithin(path, p)));
    if (highlightedPath.value !== null && isWithin(path, highlightedPath.value)) clearHighlight();
  }

  // ---- Counts ----

  async function loadCounts(paths: string[]) {
    const wanted = [...new Set(paths)].filter((p) => !countCache.value.has(p) && !countsRequested.has(p));
    if (wanted.length === 0) return;
    const current = countLoads.current();
    countsRequested = new Set([...countsRequested, ...wanted]);
    try {
      const answer = await getFolderFileCounts(wanted);
      if (current()) {
        countCache.value = withMap(countCache.value, (m) => {
          for (const [path, count] of Object.entries(answer)) m.set(path, count);
        });
      }
    } catch {
      // Counts stay as they were.
    } finally {
      const done = new Set(wanted);
      countsRequested = new Set([...countsRequested].filter((p) => !done.has(p)));
    }
  }

  function clearCountCache() {
    countLoads.drop();
    countCache.value = new Map();
    countsRequested = new Set();
  }

  async function refreshCountsForCurrentMode() {
    if (treeMode.value === 'flat') return ensureFlatLoaded();
    const paths = folders.value.map((f) => f.path);
    for (const open of expandedPaths.value) paths.push(...(childrenCache.value.get(open) ?? []));
    await loadCounts(paths);
  }

  async function ensureFlatLoaded() {
    await Promise.all(folders.value.map((f) => loadChildren(f.path)));
    await loadCounts(flatFirstLevel.value);
  }

  // ---- Preferences ----

  function setTreeMode(mode: TreeMode) {
    treeMode.value = mode;
    writeLocal(TREE_MODE_KEY, mode);
  }

  function setSidebarGrouping(grouping: SidebarGrouping) {
    sidebarGrouping.value = grouping;
    writeLocal(SIDEBAR_GROUPING_KEY, grouping);
    if (grouping === 'categories') clearHighlight();
  }

  // ---- Reveal and highlight ----

  async function revealFolder(path: string, rootPath: string | null) {
    highlightNonce.value += 1;
    const ticket = highlightNonce.value;
    highlightedPath.value = path;
    const current = () => highlightNonce.value === ticket;
    let top: string | null;
    if (treeMode.value === 'flat') {
      if (rootPath !== null) {
        await loadChildren(rootPath);
        if (!current()) return;
        top = nearestContainingRoot(childrenCache.value.get(rootPath) ?? [], path);
      } else {
        await ensureFlatLoaded();
        if (!current()) return;
        top = nearestContainingRoot(flatFirstLevel.value, path);
      }
    } else {
      top =
        rootPath !== null && isSameOrInside(rootPath, path)
          ? rootPath
          : nearestContainingRoot(folders.value.map((f) => f.path), path);
    }
    if (top === null) return;
    const chain: string[] = [];
    let step = path;
    while (step !== top && isSameOrInside(top, step)) {
      chain.push(step);
      const up = parentPath(step);
      if (up === step) break;
      step = up;
    }
    chain.push(top);
    chain.reverse();
    for (const node of chain.slice(0, -1)) {
      await loadChildren(node);
      if (!current()) return;
      if (!expandedPaths.value.has(node)) expandedPaths.value = new Set([...expandedPaths.value, node]);
    }
  }

  async function highlightFolder(file: FileDto) {
    const root = folders.value.find((f) => f.id === file.folderId)?.path ?? null;
    await revealFolder(parentPath(file.path), root);
  }

  function clearHighlight() {
    highlightedPath.value = null;
    highlightNonce.value += 1;
  }

  return {
    folders,
    foldersLoaded,
    scanning,
    scanProgress,
    excludedFolders,
    excludedFoldersLoaded,
    excludedFoldersSheetOpen,
    expandedPaths,
    childrenCache,
    loadingPaths,
    treeMode,
    sidebarGrouping,
    countCache,
    highlightedPath,
    highlightNonce,
    activeFolders,
    flatFirstLevelNodes,
    flatFirstLevel,
    canRevealInTree,
    clearProgress,
    showProgress,
    markScanning,
    showScanSummary,
    revealPendingFolder,
    waitForListeners,
    loadFolders,
    loadExcludedFolders,
    setFolderExcluded,
    openExcludedFoldersSheet,
    closeExcludedFoldersSheet,
    pickFolder,
    scanInsideFolder,
    takeInAddedFolder,
    scanAddedFolder,
    startFailed,
    rescanAll,
    rescanFolder,
    estimateTempoFolder,
    cancelScan,
    deleteFolderFiles,
    loadChildren,
    toggleExpand,
    clearTreeCache,
    reloadExpandedTree,
    removeTreeNode,
    loadCounts,
    clearCountCache,
    refreshCountsForCurrentMode,
    ensureFlatLoaded,
    setTreeMode,
    setSidebarGrouping,
    revealFolder,
    highlightFolder,
    clearHighlight,
  };
});
