// The tags in use with their file counts, and adding and removing tags on
// files. Rows change at once and get their old tag lists back when the core
// refuses; names are checked by the page's own rules before anything is sent.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import * as api from '../api/tags';
import type { FileDto, TagCount } from '../api/records';
import { normalizeTagName } from '../lib/tagNames';
import { useFilesStore } from './files';

export const NOT_PRESENT = 'None of these files is in the library any more';

export const useTagsStore = defineStore('tags', () => {
  const files = useFilesStore();
  const tags = ref<TagCount[]>([]);
  let running: Promise<void> | null = null;

  const byId = computed(() => new Map(tags.value.map((t) => [t.id, t])));

  function nameOf(id: number): string {
    return byId.value.get(id)?.name ?? '';
  }

  /** Most used first, then by name in the user's order; unknown ids last by id. */
  function sortByFrequency(ids: readonly number[]): number[] {
    const known = byId.value;
    return [...ids].sort((a, b) => {
      const ta = known.get(a);
      const tb = known.get(b);
      if (ta && tb) return tb.count - ta.count || ta.name.localeCompare(tb.name);
      if (ta) return -1;
      if (tb) return 1;
      return a - b;
    });
  }

  /** One load at a time: concurrent callers share it and its failure. */
  function loadTags(): Promise<void> {
    if (running) return running;
    running = (async () => {
      try {
        tags.value = await api.getTags();
      } finally {
        running = null;
      }
    })();
    return running;
  }

  /**
   * Changes the tag lists of the present listed rows (and of the active file
   * when it is a record of its own) whose id is among `ids`; answers the undo.
   */
  function patchFileTags(ids: readonly number[], change: (tags: number[]) => number[]): () => void {
    const wanted = new Set(ids);
    const records: FileDto[] = files.files.filter((f) => wanted.has(f.id));
    const active = files.activeFile;
    if (active && wanted.has(active.id) && !records.includes(active)) records.push(active);
    // Missing files keep their tags frozen (the core passes over them too).
    records.splice(0, records.length, ...records.filter((r) => !r.isMissing));
    const saved = records.map((record) => ({ record, old: record.tags }));
    for (const record of records) record.tags = change(record.tags ?? []);
    return () => {
      for (const { record, old } of saved) record.tags = old;
    };
  }

  const appending = (tagIds: readonly number[]) => (list: number[]) => [
    ...list,
    ...tagIds.filter((id, i) => !list.includes(id) && tagIds.indexOf(id) === i),
  ];

  async function addTagsToFiles(ids: readonly number[], names: readonly string[]): Promise<TagCount[]> {
    if (ids.length === 0) return [];
    const accepted: string[] = [];
    for (const name of names) {
      const normalized = normalizeTagName(name);
      if (normalized !== null && !accepted.includes(normalized)) accepted.push(normalized);
    }
    if (accepted.length === 0) return [];
    const known = accepted
      .map((name) => tags.value.find((t) => t.name === name)?.id)
      .filter((id): id is number => id !== undefined);
    const undo = patchFileTags(ids, appending(known));
    let answer: TagCount[];
    try {
      answer = await api.addTagsToFiles([...ids], accepted);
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
    const merged = [...tags.value];
    for (const tag of answer) {
      const at = merged.findIndex((t) => t.id === tag.id);
      if (at >= 0) merged[at] = { ...merged[at], name: tag.name, count: tag.count };
      else merged.push({ ...tag });
    }
    tags.value = merged;
    files.noteLibraryChanged();
    return answer;
  }

  async function removeTagFromFiles(ids: readonly number[], tagId: number): Promise<void> {
    if (ids.length === 0) return;
    const undo = patchFileTags(ids, (list) => list.filter((id) => id !== tagId));
    try {
      await api.removeTagFromFiles([...ids], tagId);
    } catch (e) {
      undo();
      throw e;
    }
    files.noteLibraryChanged();
    if (files.filters.tagIds.includes(tagId)) await files.loadFiles();
    try {
      await loadTags();
    } catch (e) {
      console.error('Не удалось обновить справочник тегов:', e);
    }
  }

  return { tags, byId, nameOf, sortByFrequency, loadTags, addTagsToFiles, removeTagFromFiles };
});
