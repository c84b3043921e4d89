// The filter bar's state and actions over the files store's `filters`: the
// option lists of the scope (refetched when the folder, search, view or
// library contents change, the newest answer winning), the read-write values
// whose writing applies a filter and reloads the list, the custom length and
// tempo ranges, the labels, and "Reset all".
import { computed, onBeforeUnmount, ref, watch } from 'vue';
import { isDesktopShell } from '../api/bridge';
import { listenEvent } from '../api/events';
import { getFilterOptions } from '../api/files';
import type { TagCount } from '../api/records';
import type { UnlistenFn } from '../api/bridge';
import {
  bitDepthFilterOptions,
  bpmLabel as makeBpmLabel,
  bpmValueOptions as makeBpmValueOptions,
  categoryFilterOptions,
  channelFilterOptions,
  checkBpmRange,
  checkDurationRange,
  countActiveFilters,
  CUSTOM,
  durationPillOptions,
  rangeOptionFor,
  rangeOptions,
  sampleRateFilterOptions,
  sizePillOptions,
  tagFilterOptions,
} from '../lib/filterOptions';
import { formatKhz } from '../lib/format';
import { writeLocal } from '../lib/localStore';
import { dataVersion, TAG_MODE_KEY, useFilesStore, type TagMode } from '../stores/files';

// Shared by every filter bar, so an answer of an older bar's call never lands.
let optionsRequest = 0;

const emptyCounts = () => ({ duration: [0, 0, 0, 0, 0], size: [0, 0, 0, 0] });

export function useFilterControls() {
  const files = useFilesStore();
  const f = files.filters;

  // ---- Options of the scope ----
  const scopedCategories = ref<string[]>([]);
  const scopedChannels = ref<number[]>([]);
  const scopedBitDepths = ref<number[]>([]);
  const scopedSampleRates = ref<number[]>([]);
  const scopedBpmValues = ref<number[]>([]);
  const scopedTags = ref<TagCount[]>([]);
  const counts = ref(emptyCounts());
  const rememberedTags = new Map<number, TagCount>();

  async function fetchFilterOptions() {
    const request = ++optionsRequest;
    try {
      const answer = await getFilterOptions({
        folderId: f.folderId,
        subdirPath: f.subdirPath,
        search: f.search === '' ? null : f.search,
        sidebarFilter: f.sidebarFilter || null,
      });
      if (request !== optionsRequest) return;
      scopedCategories.value = answer.categories;
      scopedChannels.value = answer.channels;
      scopedBitDepths.value = answer.bitDepths;
      scopedSampleRates.value = answer.sampleRates;
      scopedBpmValues.value = answer.bpmValues ?? [];
      scopedTags.value = answer.tags ?? [];
      for (const tag of scopedTags.value) rememberedTags.set(tag.id, tag);
      counts.value = { duration: [...answer.durationCounts], size: [...answer.sizeCounts] };
    } catch {
      if (request !== optionsRequest) return;
      scopedCategories.value = [];
      scopedChannels.value = [];
      scopedBitDepths.value = [];
      scopedSampleRates.value = [];
      scopedBpmValues.value = [];
      scopedTags.value = [];
      counts.value = emptyCounts();
    }
  }

  watch(
    () => [f.subdirPath, f.folderId, f.search, f.sidebarFilter, dataVersion.value],
    () => void fetchFilterOptions(),
  );
  void fetchFilterOptions();

  let stopScanDone: UnlistenFn | null = null;
  let gone = false;
  if (isDesktopShell()) {
    listenEvent('scan-done', () => void fetchFilterOptions())
      .then((unlisten) => {
        if (gone) unlisten();
        else stopScanDone = unlisten;
      })
      .catch(() => {});
  }
  onBeforeUnmount(() => {
    gone = true;
    stopScanDone?.();
  });

  const reload = () => void files.loadFiles();
  const intOrNull = (text: string) => (text === '' ? null : Number.parseInt(text, 10));

  // ---- Length ----
  const customMode = ref(false);
  const customMin = ref<string | number>('');
  const customMax = ref<string | number>('');
  const customError = ref(false);

  // Custom mode ends when the length filter is set elsewhere to a listed
  // option, not through the custom range's own apply (hence a sync watcher
  // and a flag around that apply).
  let applyingCustom = false;
  watch(
    () => [f.durationMin, f.durationMax],
    () => {
      if (applyingCustom) return;
      if (rangeOptionFor(durationPillOptions, f.durationMin, f.durationMax)) customMode.value = false;
    },
    { flush: 'sync' },
  );

  const durationPreset = computed<string>({
    get: () => {
      if (customMode.value) return CUSTOM;
      return rangeOptionFor(durationPillOptions, f.durationMin, f.durationMax)?.value ?? CUSTOM;
    },
    set: (value) => {
      customMin.value = '';
      customMax.value = '';
      customError.value = false;
      customMode.value = value === CUSTOM;
      if (value === CUSTOM) return;
      const option = durationPillOptions.find((o) => o.value === value) ?? durationPillOptions[0];
      f.durationMin = option.min;
      f.durationMax = option.max;
      reload();
    },
  });

  function applyCustomDuration() {
    const range = checkDurationRange(customMin.value, customMax.value);
    if (!range.ok) {
      customError.value = true;
      return;
    }
    customError.value = false;
    applyingCustom = true;
    f.durationMin = range.min;
    f.durationMax = range.max;
    applyingCustom = false;
    customMode.value = true;
    reload();
  }

  const durOptions = computed(() => rangeOptions(durationPillOptions, counts.value.duration, f.durationMin, f.durationMax));
  const durationLabel = computed(
    () => durationPillOptions.find((o) => o.value === durationPreset.value)?.label ?? 'All',
  );

  // ---- Tempo ----
  const bpmMinInput = ref<string | number>('');
  const bpmMaxInput = ref<string | number>('');
  const bpmError = ref(false);
  const scopedBpmRange = computed<[number, number] | null>(() => {
    const v = scopedBpmValues.value;
    return v.length > 0 ? [v[0], v[v.length - 1]] : null;
  });
  const selectedBpmValues = computed<number[]>({
    get: () => f.bpmIn,
    set: (values) => {
      f.bpmIn = [...new Set(values)].sort((a, b) => a - b);
      if (f.bpmIn.length > 0) {
        f.bpmMin = null;
        f.bpmMax = null;
        bpmMinInput.value = '';
        bpmMaxInput.value = '';
        bpmError.value = false;
      }
      reload();
    },
  });
  const bpmValueOptions = computed(() => makeBpmValueOptions(scopedBpmValues.value, f.bpmIn));
  const bpmRangeActive = computed(() => f.bpmMin !== null || f.bpmMax !== null);

  function applyBpmRange() {
    const range = checkBpmRange(bpmMinInput.value, bpmMaxInput.value);
    if (!range.ok) {
      bpmError.value = true;
      return;
    }
    bpmError.value = false;
    f.bpmIn = [];
    f.bpmMin = range.min;
    f.bpmMax = range.max;
    reload();
  }

  function resetBpm() {
    const wasSet = f.bpmMin !== null || f.bpmMax !== null || f.bpmIn.length > 0;
    bpmMinInput.value = '';
    bpmMaxInput.value = '';
    bpmError.value = false;
    f.bpmMin = null;
    f.bpmMax = null;
    f.bpmIn = [];
    if (wasSet) reload();
  }

  const bpmLabel = computed(() => makeBpmLabel(f.bpmIn, f.bpmMin, f.bpmMax));

  // ---- Simple pills ----
  const selectedCategory = computed<string>({
    get: () => f.category ?? '',
    set: (value) => {
      f.category = value === '' ? null : value;
      reload();
    },
  });
  const intFilter = (key: 'sampleRate' | 'bitDepth' | 'channels') =>
    computed<string>({
      get: () => (f[key] === null ? '' : String(f[key])),
      set: (value) => {
        f[key] = intOrNull(value);
        reload();
      },
    });
  const selectedSampleRate = intFilter('sampleRate');
  const selectedBitDepth = intFilter('bitDepth');
  const selectedChannels = intFilter('channels');

  const selectedTagIds = computed<number[]>({
    get: () => f.tagIds,
    set: (ids) => {
      f.tagIds = [...new Set(ids)];
      reload();
    },
  });
  const selectedTagMode = computed<TagMode>({
    get: () => f.tagMode,
    set: (mode) => {
      f.tagMode = mode === 'all' ? 'all' : 'any';
      writeLocal(TAG_MODE_KEY, f.tagMode);
      reload();
    },
  });

  const selectedSize = computed<string>({
    get: () => rangeOptionFor(sizePillOptions, f.sizeMin, f.sizeMax)?.value ?? '',
    set: (value) => {
      const option = sizePillOptions.find((o) => o.value === value) ?? sizePillOptions[0];
      f.sizeMin = option.min;
      f.sizeMax = option.max;
      reload();
    },
  });
  const sizeOptions = computed(() => rangeOptions(sizePillOptions, counts.value.size, f.sizeMin, f.sizeMax));
  const sizeLabel = computed(() => rangeOptionFor(sizePillOptions, f.sizeMin, f.sizeMax)?.label ?? 'All');

  const srOptions = computed(() => sampleRateFilterOptions(scopedSampleRates.value, f.sampleRate));
  const srLabel = computed(() => (f.sampleRate === null ? 'All' : formatKhz(f.sampleRate)));
  const catOptions = computed(() => categoryFilterOptions(scopedCategories.value, f.category));
  const chOptions = computed(() => channelFilterOptions(scopedChannels.value, f.channels));
  const bitOptions = computed(() => bitDepthFilterOptions(scopedBitDepths.value, f.bitDepth));
  const tagOptions = computed(() => tagFilterOptions(scopedTags.value, f.tagIds, rememberedTags));

  // ---- All filters ----
  const activeFilterCount = computed(() => countActiveFilters(f));
  const isFiltered = computed(() => activeFilterCount.value > 0 || f.search !== '');

  function resetAllFilters() {
    customMode.value = false;
    customMin.value = '';
    customMax.value = '';
    bpmMinInput.value = '';
    bpmMaxInput.value = '';
    customError.value = false;
    bpmError.value = false;
    f.category = null;
    f.durationMin = null;
    f.durationMax = null;
    f.bpmMin = null;
    f.bpmMax = null;
    f.bpmIn = [];
    f.sizeMin = null;
    f.sizeMax = null;
    f.channels = null;
    f.bitDepth = null;
    f.sampleRate = null;
    f.tagIds = [];
    reload();
  }

  return {
    durationPreset,
    customMin,
    customMax,
    customError,
    applyCustomDuration,
    durationLabel,
    durOptions,
    bpmMinInput,
    bpmMaxInput,
    bpmError,
    scopedBpmRange,
    scopedBpmValues,
    selectedBpmValues,
    bpmValueOptions,
    bpmRangeActive,
    applyBpmRange,
    resetBpm,
    bpmLabel,
    selectedCategory,
    selectedSampleRate,
    selectedBitDepth,
    selectedChannels,
    selectedTagIds,
    selectedTagMode,
    selectedSize,
    sizeLabel,
    sizeOptions,
    srOptions,
    srLabel,
    catOptions,
    chOptions,
    bitOptions,
    tagOptions,
    activeFilterCount,
    isFiltered,
    resetAllFilters,
    fetchFilterOptions,
  };
}
