// The files store's filter options: the option lists of the view's scope
// (folder, search and sidebar view) as get_filter_options answers them,
// refetched when the scope changes (and, after a change of the library's
// contents, when the sync door asks), the newest
// answer winning; a failure empties every list. Tags once seen are kept by
// id so that a selected tag outside the scope still has its name.
import { ref, watch } from 'vue';
import { getFilterOptions } from '../api/files';
import type { TagCount } from '../api/records';
import type { FilterView } from '../lib/fileFilters';
import { latestAnswer } from '../lib/latestAnswer';

const emptyCounts = () => ({ duration: [0, 0, 0, 0, 0], size: [0, 0, 0, 0] });

export function createFilterOptions(filters: FilterView) {
  const scopedCategories = ref<string[]>([]);
  const scopedChannels = ref<number[]>([]);
  const scopedBitDepths = ref<number[]>([]);
  const scopedSampleRates = ref<number[]>([]);
  const scopedBpmValues = ref<number[]>([]);
  const scopedTags = ref<TagCount[]>([]);
  const optionCounts = ref(emptyCounts());
  const rememberedTags = new Map<number, TagCount>();
  const latest = latestAnswer();

  async function fetchFilterOptions() {
    const current = latest.next();
    try {
      const answer = await getFilterOptions({
        folderId: filters.folderId,
        subdirPath: filters.subdirPath,
        search: filters.search === '' ? null : filters.search,
        sidebarFilter: filters.sidebarFilter || null,
      });
      if (!current()) return;
      scopedCategories.value = answer.categories;
      scopedChannels.value = answer.channels;
      scopedBitDepths.value = answer.bitDepths;
      scopedSampleRates.value = answer.sampleRates;
      scopedBpmValues.value = answer.bpmValues ?? [];
      scopedTags.value = answer.tags ?? [];
      for (const tag of scopedTags.value) rememberedTags.set(tag.id, tag);
      optionCounts.value = { duration: [...answer.durationCounts], size: [...answer.sizeCounts] };
    } catch {
      if (!current()) return;
      scopedCategories.value = [];
      scopedChannels.value = [];
      scopedBitDepths.value = [];
      scopedSampleRates.value = [];
      scopedBpmValues.value = [];
      scopedTags.value = [];
      optionCounts.value = emptyCounts();
    }
  }

  // The first fetch is the page start-up's to send.
  watch(
    () => [filters.subdirPath, filters.folderId, filters.search, filters.sidebarFilter],
    () => void fetchFilterOptions(),
  );

  return {
    scopedCategories,
    scopedChannels,
    scopedBitDepths,
    scopedSampleRates,
    scopedBpmValues,
    scopedTags,
    optionCounts,
    rememberedTags,
    fetchFilterOptions,
  };
}
