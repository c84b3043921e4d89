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
  stopWatch: (() => void) | null;
}

const records = new WeakMap<HTMLElement, HintRecord>();

// The switch is watched only while a title is held away: the list mounts and
// drops rows of hinted cells on every frame of a scroll.
function takeTitle(el: HTMLElement, rec: HintRecord, hints: ReturnType<typeof useHintsStore>) {
  if (rec.savedTitle === null && el.hasAttribute('title')) {
    rec.savedTitle = el.getAttribute('title');
    el.removeAttribute('title');
    rec.stopWatch ??= watch(
      () => hints.enabled,
      (on) => {
        if (!on) restoreTitle(el, rec);
      },
    );
  }
}

function restoreTitle(el: HTMLElement, rec: HintRecord) {
  rec.stopWatch?.();
  rec.stopWatch = null;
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
        takeTitle(el, rec, hints);
        hints.show(rec.id, el);
      },
      onLeave: () => {
        restoreTitle(el, rec);
        hints.hide();
      },
      onDown: () => hints.hideNow(),
      stopWatch: null,
    };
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
    restoreTitle(el, rec);
    records.delete(el);
    const hints = useHintsStore();
    if (hints.anchorEl === el) hints.hideNow();
  },
};
