// The selection of the list and the active file: which rows are selected,
// which file the player, the inspector and the status bar show, and the
// anchor of a Shift range. Both are read-only outside this store and change
// only through its actions. The active file stays a record of its own across
// reloads (the player tells a new file from the same one by the record), so
// a reload copies the listed row's fields into it.
import { defineStore } from 'pinia';
import { computed, readonly, shallowRef, toRaw, watch } from 'vue';
import { checkFileExists } from '../api/files';
import type { FileDto } from '../api/records';
import { isWithin } from '../lib/folderText';
import { useFilesStore } from './files';

export interface ClickModifiers {
  shiftKey?: boolean;
  ctrlKey?: boolean;
}

export const useSelectionStore = defineStore('selection', () => {
  const files = useFilesStore();

  const activeRecord = shallowRef<FileDto | null>(null);
  const selected = shallowRef<Set<number>>(new Set());
  let anchorIndex: number | null = null;

  // The listed rows are read as plain objects: a tracked read per row costs
  // hundreds of milliseconds at 100,000 rows.
  const rows = () => toRaw(files.files) as FileDto[];
  // The record the list holds, so that an edit made through it shows here too.
  const listed = (index: number) => files.files[index] as FileDto | undefined;

  const activeIndex = computed(() => {
    const active = activeRecord.value;
    if (!active) return -1;
    return files.indexOfId(active.id);
  });
  const activeAudioLevels = computed(() => {
    const active = activeRecord.value;
    return active ? files.levelsOf(active.id) : undefined;
  });
  const selectedSize = computed(() => files.sizeOf(selected.value));

  function setActive(record: FileDto | null) {
    activeRecord.value = record;
  }

  // ---- Clicks and keys ----

  function selectFile(index: number, event?: ClickModifiers) {
    const row = listed(index);
    if (!row) return;
    if (event?.shiftKey && anchorIndex !== null) {
      const from = Math.min(anchorIndex, index);
      const to = Math.max(anchorIndex, index);
      selected.value = new Set(rows().slice(from, to + 1).map((f) => f.id));
      setActive(row);
      return;
    }
    if (event && !event.shiftKey && event.ctrlKey) {
      toggleSelection(index);
      return;
    }
    selected.value = new Set([row.id]);
    setActive(row);
    anchorIndex = index;
  }

  function toggleSelection(index: number) {
    const row = listed(index);
    if (!row) return;
    const next = new Set(selected.value);
    if (next.has(row.id)) {
      next.delete(row.id);
    } else {
      next.add(row.id);
      setActive(row);
    }
    selected.value = next;
    anchorIndex = index;
  }

  function selectFileForEditing(index: number) {
    const row = listed(index);
    if (!row) return;
    selected.value = new Set([row.id]);
    anchorIndex = index;
  }

  function selectAll() {
    if (rows().length === 0) return;
    selected.value = new Set(rows().map((f) => f.id));
    if (!activeRecord.value) {
      setActive(listed(0) ?? null);
      anchorIndex = 0;
    } else {
      anchorIndex = Math.max(activeIndex.value, 0);
    }
  }

  /** The index a step from the row at `from` (the active row by default) lands on: what `navigateBy` selects. */
  function stepTarget(step: number, from: number = activeIndex.value): number {
    const last = rows().length - 1;
    const start = from === -1 ? (step > 0 ? -1 : 0) : from;
    return Math.min(Math.max(start + step, 0), Math.max(last, 0));
  }

  function navigateBy(step: number): number {
    const target = stepTarget(step);
    selectFile(target);
    return target;
  }

  // ---- After the library or the list changed ----

  function clearSelection() {
    if (selected.value.size > 0) selected.value = new Set();
  }

  function clearActive() {
    setActive(null);
  }

  /** The active file goes when it is no longer listed (and, given `among`, is one of those ids). */
  function dropActiveIfUnlisted(among?: ReadonlySet<number>) {
    const active = activeRecord.value;
    if (!active || (among && !among.has(active.id))) return;
    if (files.indexOfId(active.id) === -1) setActive(null);
  }

  /** The active file goes when it lies inside the folder `path`. */
  function dropActiveInside(path: string) {
    const active = activeRecord.value;
    if (active && isWithin(path, active.path)) setActive(null);
  }

  /** The active file at `path` goes (a file found gone outside the missing view). */
  function dropActiveAt(path: string) {
    if (activeRecord.value?.path === path) setActive(null);
  }

  /** Folders absorbed into a new source: the active file now belongs to that source. */
  function moveActiveToFolder(absorbedIds: ReadonlySet<number>, folderId: number) {
    const active = activeRecord.value;
    if (active && absorbedIds.has(active.folderId)) active.folderId = folderId;
  }

  /**
   * Changes the active file when it is a record of its own (not the listed
   * row, which the files store changes) and its id is among `ids`; answers
   * the undo.
   */
  function patchActive(ids: readonly number[], change: (record: FileDto) => void): () => void {
    const active = activeRecord.value;
    if (!active || active.isMissing || !ids.includes(active.id) || files.recordOf(active.id) === active) return () => {};
    const saved = { ...active };
    change(active);
    return () => Object.assign(active, saved);
  }

  /** Marks the active file missing or present again when it is at `path` or has `id`. */
  function markActiveMissing(match: { path?: string; id?: number }, missing: boolean) {
    const active = activeRecord.value;
    if (!active) return;
    if ((match.path !== undefined && active.path === match.path) || (match.id !== undefined && active.id === match.id)) {
      active.isMissing = missing;
    }
  }

  /** An active file that left the list is checked on disk; its missing flag follows the answer. */
  async function syncActiveFileWithDisk() {
    const active = activeRecord.value;
    if (!active || files.indexOfId(active.id) !== -1) return;
    const id = active.id;
    try {
      const exists = await checkFileExists(active.path);
      if (activeRecord.value && activeRecord.value.id === id) activeRecord.value.isMissing = !exists;
    } catch {
      // The flag stays as it was.
    }
  }

  // Rows that leave the list leave the selection. A newly loaded list also
  // brings the active file back when it lists it: it is selected again,
  // takes the new row's fields and becomes the Shift anchor. Applied at once,
  // so nothing sees the new rows with the old selection.
  let loadsSeen = files.loadsApplied;
  watch(
    () => files.files,
    (list) => {
      const loaded = files.loadsApplied !== loadsSeen;
      loadsSeen = files.loadsApplied;
      const ids = selected.value;
      const active = activeRecord.value;
      if (ids.size === 0 && !(loaded && active)) return;
      const kept = new Set<number>();
      for (const id of ids) if (files.indexOfId(id) !== -1) kept.add(id);
      if (loaded && active) {
        const index = files.indexOfId(active.id);
        if (index !== -1) {
          kept.add(active.id);
          anchorIndex = index;
          Object.assign(active, toRaw(list)[index]);
        }
      }
      if (loaded || kept.size !== ids.size) selected.value = kept;
    },
    { flush: 'sync' },
  );

  return {
    // Read-only outside: the actions below are the only writers.
    activeFile: computed(() => activeRecord.value),
    selectedIds: readonly(selected),
    activeIndex,
    activeAudioLevels,
    selectedSize,
    selectFile,
    toggleSelection,
    selectFileForEditing,
    selectAll,
    stepTarget,
    navigateBy,
    clearSelection,
    clearActive,
    dropActiveIfUnlisted,
    dropActiveInside,
    dropActiveAt,
    moveActiveToFolder,
    patchActive,
    markActiveMissing,
    syncActiveFileWithDisk,
  };
});
