// The transient message: one at a time, gone after 3000 ms or at any click.
import { defineStore } from 'pinia';
import { ref } from 'vue';

export type ToastKind = 'error' | 'success';

export const TOAST_DURATION_MS = 3000;

export const useToastStore = defineStore('toast', () => {
  const message = ref<string | null>(null);
  const kind = ref<ToastKind>('error');
  let hideTimer: ReturnType<typeof setTimeout> | null = null;

  function cancelHide() {
    if (hideTimer !== null) {
      clearTimeout(hideTimer);
      hideTimer = null;
    }
  }

  /** Replaces the current message; it disappears 3000 ms after this call. */
  function show(text: string, toastKind: ToastKind = 'error') {
    cancelHide();
    message.value = text;
    kind.value = toastKind;
    hideTimer = setTimeout(() => {
      hideTimer = null;
      message.value = null;
    }, TOAST_DURATION_MS);
  }

  /** Removes the message at once. */
  function hide() {
    cancelHide();
    message.value = null;
  }

  return { message, kind, show, hide };
});
