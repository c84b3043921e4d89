// The tags in use with their file counts, and the commands that add and
// remove tags on files. Names are checked by the page's own rules before
// anything is sent; the rows that show a change at once, and get their old
// tag lists back when the core refuses, are changed by ../sync/library.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import * as api from '../api/tags';
import type { TagCount } from '../api/records';

export const NOT_PRESENT = 'None of these files is in the library any more';

export const useTagsStore = defineStore('tags', () => {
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

  /** Sends tags (already checked names) for files; answers the tags with their new counts. */
  function addTagsToFiles(ids: readonly number[], names: readonly string[]): Promise<TagCount[]> {
    return api.addTagsToFiles([...ids], [...names]);
  }

  /** The counts of an answer: known tags take them, new tags join. */
  function mergeCounts(answer: readonly TagCount[]) {
    const merged = [...tags.value];
    for (const tag of answer) {
      const at = merged.findIndex((t) => t.id === tag.id);
      if (at >= 0) merged[at] = { ...merged[at], name: tag.name, count: tag.count };
      else merged.push({ ...tag });
    }
    tags.value = merged;
  }

  async function removeTagFromFiles(ids: readonly number[], tagId: number): Promise<void> {
    await api.removeTagFromFiles([...ids], tagId);
  }

  return { tags, byId, nameOf, sortByFrequency, loadTags, addTagsToFiles, mergeCounts, removeTagFromFiles };
});
