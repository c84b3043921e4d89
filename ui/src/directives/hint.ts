// `v-hint="'toolbar.search'"`: attaches a hover hint to an element. While
// hints are on, the element's own title attribute is kept away so the
// browser's tooltip never shows over the card; it comes back when the
// pointer leaves or hints are switched off.
import type { Directive } from 'vue';
import { watch } from 'vue';
import { useHintsStore } from '../stores/hints';

interface HintRecord {
  id: string;
  savedTitle: string | null;
  onEnter: () => void;
  onLeave: () => void;
  onDown: () => void;
  stopWatch: () => void;
}

const records = new WeakMap<HTMLElement, HintRecord>();

function takeTitle(el: HTMLElement, rec: HintRecord) {
  if (rec.savedTitle === null && el.hasAttribute('title')) {
    rec.savedTitle = el.getAttribute('title');
    el.removeAttribute('title');
  }
}

function restoreTitle(el: HTMLElement, rec: HintRecord) {
  if (rec.savedTitle !== null) {
    el.setAttribute('title', rec.savedTitle);
    rec.savedTitle = null;
  }
}

export const vHint: Directive<HTMLElement, string> = {
  mounted(el, binding) {
    const hints = useHintsStore();
    const rec: HintRecord = {
      id: binding.value,
      savedTitle: null,
      onEnter: () => {
        if (!hints.enabled) return;
        takeTitle(el, rec);
        hints.show(rec.id, el);
      },
      onLeave: () => {
        restoreTitle(el, rec);
        hints.hide();
      },
      onDown: () => hints.hideNow(),
      stopWatch: () => {},
    };
    rec.stopWatch = watch(
      () => hints.enabled,
      (on) => {
        if (!on) restoreTitle(el, rec);
      },
    );
    el.addEventListener('pointerenter', rec.onEnter);
    el.addEventListener('pointerleave', rec.onLeave);
    el.addEventListener('mousedown', rec.onDown);
    records.set(el, rec);
  },
  updated(el, binding) {
    const rec = records.get(el);
    if (!rec) return;
    rec.id = binding.value;
    // A re-render may have put a (new) title back while ours is saved.
    if (rec.savedTitle !== null && el.hasAttribute('title')) {
      rec.savedTitle = el.getAttribute('title');
      el.removeAttribute('title');
    }
  },
  unmounted(el) {
    const rec = records.get(el);
    if (!rec) return;
    el.removeEventListener('pointerenter', rec.onEnter);
    el.removeEventListener('pointerleave', rec.onLeave);
    el.removeEventListener('mousedown', rec.onDown);
    rec.stopWatch();
    restoreTitle(el, rec);
    records.delete(el);
    const hints = useHintsStore();
    if (hints.anchorEl === el) hints.hideNow();
  },
};
