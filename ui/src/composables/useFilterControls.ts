// The filter bar's state over the files store's filters and filter options:
// the values whose writing applies a filter through the store's actions (the
// store reloads the list), the custom length and tempo ranges, the labels,
// and "Reset all".
import { computed, ref, watch } from 'vue';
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
import { useFilesStore, type TagMode } from '../stores/files';

export function useFilterControls() {
  const files = useFilesStore();
  const f = files.filters;
  const counts = computed(() => files.optionCounts);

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
      void files.setDurationRange(option.min, option.max);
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
    void files.setDurationRange(range.min, range.max);
    applyingCustom = false;
    customMode.value = true;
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
    const v = files.scopedBpmValues;
    return v.length > 0 ? [v[0], v[v.length - 1]] : null;
  });
  const selectedBpmValues = computed<number[]>({
    get: () => [...f.bpmIn],
    set: (values) => {
      const bpmIn = [...new Set(values)].sort((a, b) => a - b);
      if (bpmIn.length > 0) {
        bpmMinInput.value = '';
        bpmMaxInput.value = '';
        bpmError.value = false;
        void files.setBpmValues(bpmIn, false);
      } else {
        void files.setBpmValues(bpmIn);
      }
    },
  });
  const bpmValueOptions = computed(() => makeBpmValueOptions(files.scopedBpmValues, f.bpmIn));
  const bpmRangeActive = computed(() => f.bpmMin !== null || f.bpmMax !== null);

  function applyBpmRange() {
    const range = checkBpmRange(bpmMinInput.value, bpmMaxInput.value);
    if (!range.ok) {
      bpmError.value = true;
      return;
    }
    bpmError.value = false;
    void files.setBpmRange(range.min, range.max);
  }

  function resetBpm() {
    const wasSet = f.bpmMin !== null || f.bpmMax !== null || f.bpmIn.length > 0;
    bpmMinInput.value = '';
    bpmMaxInput.value = '';
    bpmError.value = false;
    if (wasSet) void files.setBpmRange(null, null);
  }

  const bpmLabel = computed(() => makeBpmLabel(f.bpmIn, f.bpmMin, f.bpmMax));

  // ---- Simple pills ----
  const selectedCategory = computed<string>({
    get: () => f.category ?? '',
    set: (value) => void files.setCategoryFilter(value === '' ? null : value),
  });
  const intFilter = (key: 'sampleRate' | 'bitDepth' | 'channels') =>
    computed<string>({
      get: () => (f[key] === null ? '' : String(f[key])),
      set: (value) => void files.setTechnicalFilter(key, intOrNull(value)),
    });
  const selectedSampleRate = intFilter('sampleRate');
  const selectedBitDepth = intFilter('bitDepth');
  const selectedChannels = intFilter('channels');

  const selectedTagIds = computed<number[]>({
    get: () => [...f.tagIds],
    set: (ids) => void files.setTagFilter(ids),
  });
  const selectedTagMode = computed<TagMode>({
    get: () => f.tagMode,
    set: (mode) => void files.setTagMode(mode),
  });

  const selectedSize = computed<string>({
    get: () => rangeOptionFor(sizePillOptions, f.sizeMin, f.sizeMax)?.value ?? '',
    set: (value) => {
      const option = sizePillOptions.find((o) => o.value === value) ?? sizePillOptions[0];
      void files.setSizeRange(option.min, option.max);
    },
  });
  const sizeOptions = computed(() => rangeOptions(sizePillOptions, counts.value.size, f.sizeMin, f.sizeMax));
  const sizeLabel = computed(() => rangeOptionFor(sizePillOptions, f.sizeMin, f.sizeMax)?.label ?? 'All');

  const srOptions = computed(() => sampleRateFilterOptions(files.scopedSampleRates, f.sampleRate));
  const srLabel = computed(() => (f.sampleRate === null ? 'All' : formatKhz(f.sampleRate)));
  const catOptions = computed(() => categoryFilterOptions(files.scopedCategories, f.category));
  const chOptions = computed(() => channelFilterOptions(files.scopedChannels, f.channels));
  const bitOptions = computed(() => bitDepthFilterOptions(files.scopedBitDepths, f.bitDepth));
  const tagOptions = computed(() => tagFilterOptions(files.scopedTags, f.tagIds, files.rememberedTags));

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
    void files.resetFilters();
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
  };
}
