// The library's "data changed" stamp: raised once after each change of the
// library's contents that the page makes or hears of, so that what depends on
// them asks again (the sync door itself has the filter options fetched and
// the files store's reused answers dropped with it). Its one writer is the
// sync door (../sync/library); everything else only reads it.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';

export const useLibraryStampStore = defineStore('libraryStamp', () => {
  const stamp = ref(0);
  return {
    version: computed(() => stamp.value),
    /** For ../sync/library only. */
    raise() {
      stamp.value += 1;
    },
  };
});
