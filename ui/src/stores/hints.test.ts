import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { nextTick } from 'vue';
import { useHintsStore } from './hints';
import { useSettingsStore } from './settings';

const a = document.createElement('button');
const b = document.createElement('button');

beforeEach(() => {
  vi.useFakeTimers();
  setActivePinia(createPinia());
});
afterEach(() => {
  vi.useRealTimers();
});

const open = () => {
  const h = useHintsStore();
  return [h.activeId, h.anchorEl];
};

describe('hint timing', () => {
  it('opens after resting 600 ms, not before', () => {
    const hints = useHintsStore();
    hints.show('status.theme', a);
    vi.advanceTimersByTime(599);
    expect(open()).toEqual([null, null]);
    vi.advanceTimersByTime(1);
    expect(open()).toEqual(['status.theme', a]);
  });

  it('leaving before the delay opens nothing', () => {
    const hints = useHintsStore();
    hints.show('status.theme', a);
    vi.advanceTimersByTime(300);
    hints.hide();
    vi.advanceTimersByTime(1000);
    expect(open()).toEqual([null, null]);
  });

  it('leaving closes on the next turn of the event loop', () => {
    const hints = useHintsStore();
    hints.show('status.theme', a);
    vi.advanceTimersByTime(600);
    hints.hide();
    expect(hints.activeId).toBe('status.theme');
    vi.advanceTimersByTime(0);
    expect(open()).toEqual([null, null]);
  });

  it('moving straight onto another control switches at once, without closing', () => {
    const hints = useHintsStore();
    hints.show('status.theme', a);
    vi.advanceTimersByTime(600);
    hints.hide();
    hints.show('status.compact', b);
    expect(open()).toEqual(['status.compact', b]);
    vi.advanceTimersByTime(1000);
    expect(open()).toEqual(['status.compact', b]);
  });

  it('a press closes at once', () => {
    const hints = useHintsStore();
    hints.show('status.theme', a);
    vi.advanceTimersByTime(600);
    hints.hideNow();
    expect(open()).toEqual([null, null]);
  });

  it('never opens while hints are off, and an open card closes when they go off', async () => {
    const hints = useHintsStore();
    const settings = useSettingsStore();
    hints.show('status.theme', a);
    vi.advanceTimersByTime(600);
    settings.hints = false;
    await nextTick();
    expect(open()).toEqual([null, null]);
    hints.show('status.theme', a);
    vi.advanceTimersByTime(2000);
    expect(open()).toEqual([null, null]);
  });

  it('hints switched off during the delay open nothing', () => {
    const hints = useHintsStore();
    hints.show('status.theme', a);
    vi.advanceTimersByTime(300);
    useSettingsStore().hints = false;
    vi.advanceTimersByTime(300);
    expect(open()).toEqual([null, null]);
  });
});
