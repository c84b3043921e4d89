// The counts and statistics of the library: the sidebar's counts, the
// collection totals of the status bar and the collection statistics (their
// panel and the sidebar's category counts). Each keeps the newest answer; a
// failed reload keeps what is shown.
import { defineStore } from 'pinia';
import { ref } from 'vue';
import { errorText } from '../api/commands';
import * as api from '../api/files';
import type { CollectionStats, LibraryStats, SidebarCounts } from '../api/records';
import { latestAnswer } from '../lib/latestAnswer';
import { useToastStore } from './toast';

const zeroCounts = (): SidebarCounts => ({ all: 0, favorites: 0, withComments: 0, missing: 0 });
const zeroStats = (): LibraryStats => ({ totalFiles: 0, totalSize: 0, totalDuration: 0 });

export const useStatsStore = defineStore('stats', () => {
  const toast = useToastStore();
  const sidebarCounts = ref<SidebarCounts>(zeroCounts());
  const collectionStats = ref<LibraryStats>(zeroStats());
  const collectionDetailStats = ref<CollectionStats | null>(null);
  const countsLoads = latestAnswer();
  const statsLoads = latestAnswer();
  const detailStatsLoads = latestAnswer();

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

  return {
    sidebarCounts,
    collectionStats,
    collectionDetailStats,
    loadSidebarCounts,
    loadCollectionStats,
    loadCollectionDetailStats,
    loadCategoryCounts,
    refreshCollectionDetailStats,
    invalidateCollectionDetailStats,
  };
});
