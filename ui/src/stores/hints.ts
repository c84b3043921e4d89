// Which hover hint is open and when it opens or closes. Hints open after the
// pointer rests 600 ms; moving straight onto another hinted control switches
// at once because the hide waits for the next turn of the event loop.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef, watch } from 'vue';
import { useSettingsStore } from './settings';

export const HINT_OPEN_DELAY_MS = 600;

export const useHintsStore = defineStore('hints', () => {
  const activeId = ref<string | null>(null);
  const anchorEl = shallowRef<HTMLElement | null>(null);
  // A live view of the user's setting (on until the settings are loaded).
  const settings = useSettingsStore();
  const enabled = computed(() => settings.hints);
  let openTimer: ReturnType<typeof setTimeout> | null = null;
  let hideTimer: ReturnType<typeof setTimeout> | null = null;

  function clearTimers() {
    if (openTimer !== null) clearTimeout(openTimer);
    if (hideTimer !== null) clearTimeout(hideTimer);
    openTimer = null;
    hideTimer = null;
  }

  /** Opens the hint `id` for `el` after the delay, or at once when a hint is already open. */
  function show(id: string, el: HTMLElement) {
    if (!enabled.value) return;
    clearTimers();
    if (activeId.value !== null) {
      activeId.value = id;
      anchorEl.value = el;
      return;
    }
    openTimer = setTimeout(() => {
      openTimer = null;
      if (!enabled.value) return;
      activeId.value = id;
      anchorEl.value = el;
    }, HINT_OPEN_DELAY_MS);
  }

  /** Closes the open hint on the next turn of the event loop; cancels a pending open. */
  function hide() {
    if (openTimer !== null) {
      clearTimeout(openTimer);
      openTimer = null;
    }
    if (activeId.value !== null && hideTimer === null) {
      hideTimer = setTimeout(() => {
        hideTimer = null;
        activeId.value = null;
        anchorEl.value = null;
      }, 0);
    }
  }

  /** Closes everything at once. */
  function hideNow() {
    clearTimers();
    activeId.value = null;
    anchorEl.value = null;
  }

  watch(enabled, (on) => {
    if (!on) hideNow();
  });

  return { activeId, anchorEl, enabled, show, hide, hideNow };
});
