// Page-wide counters through which opening one popover closes the others: a
// popover watches its kind's counter and closes whenever it moves.
import { ref } from 'vue';

const closePickersSignal = ref(0);
const closeTagPickersSignal = ref(0);
const closeTagFiltersSignal = ref(0);
const closeBpmFilterSignal = ref(0);
const closeContextSignal = ref(0);

const signals = {
  closePickersSignal,
  closeTagPickersSignal,
  closeTagFiltersSignal,
  closeBpmFilterSignal,
  closeContextSignal,
  closeAllCategoryPickers: () => void (closePickersSignal.value += 1),
  closeAllTagPickers: () => void (closeTagPickersSignal.value += 1),
  closeAllTagFilters: () => void (closeTagFiltersSignal.value += 1),
  closeAllBpmFilters: () => void (closeBpmFilterSignal.value += 1),
  closeContextMenu: () => void (closeContextSignal.value += 1),
  /** For the menus that close every other popover (filters menu, panels menu, scale list). */
  closeAllPopovers: () => {
    closePickersSignal.value += 1;
    closeTagPickersSignal.value += 1;
    closeTagFiltersSignal.value += 1;
    closeBpmFilterSignal.value += 1;
    closeContextSignal.value += 1;
  },
};

export function usePopoverSignals() {
  return signals;
}
