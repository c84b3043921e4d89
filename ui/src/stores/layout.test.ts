import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { LAYOUT_KEY, LEGACY_LAYOUT_KEY, migrateLegacyLayoutKey, useLayoutStore } from './layout';

type Call = [string, Record<string, unknown> | undefined];

function installBridge(fail?: string): Call[] {
  const calls: Call[] = [];
  window.__TOLVY_IPC__ = {
    invoke: (cmd, args) => {
      calls.push([cmd, args]);
      return cmd === fail ? Promise.reject('window is gone') : Promise.resolve(null);
    },
    listen: () => Promise.resolve(() => {}),
    convertFileSrc: (p) => p,
  };
  return calls;
}

beforeEach(() => {
  localStorage.clear();
  setActivePinia(createPinia());
});

afterEach(() => {
  delete window.__TOLVY_IPC__;
  localStorage.clear();
});

describe('loading the scale', () => {
  it.each<[string, string | null, number, boolean]>([
    ['nothing stored', null, 1, false],
    ['a stored step', JSON.stringify({ uiScale: 1.5 }), 1.5, false],
    ['a value between steps is snapped', JSON.stringify({ uiScale: 1.2 }), 1.25, false],
    ['text in place of the scale', JSON.stringify({ uiScale: 'big' }), 1, false],
    ['not JSON', '{oops', 1, false],
    ['compact mode', JSON.stringify({ compactMode: true, uiScale: 0.9 }), 0.9, true],
  ])('%s', (_name, stored, scale, compact) => {
    if (stored !== null) localStorage.setItem(LAYOUT_KEY, stored);
    const layout = useLayoutStore();
    expect(layout.uiScale).toBe(scale);
    expect(layout.compactMode).toBe(compact);
  });
});

describe('applyUiScale', () => {
  it('does nothing outside the shell', async () => {
    const layout = useLayoutStore();
    await expect(layout.applyUiScale()).resolves.toBeUndefined();
    expect(layout.lastAppliedUiScale()).toBeNull();
  });

  it('sets zoom, the scaled minimum size and the title, in that order', async () => {
    localStorage.setItem(LAYOUT_KEY, JSON.stringify({ uiScale: 1.25 }));
    const calls = installBridge();
    const layout = useLayoutStore();
    await layout.applyUiScale();
    expect(calls).toEqual([
      ['plugin:webview|set_webview_zoom', { label: 'main', value: 1.25 }],
      ['plugin:window|set_min_size', { label: 'main', value: { Logical: { width: 1400, height: 625 } } }],
      ['plugin:window|set_title', { label: 'main', value: 'Tolvy [125%]' }],
    ]);
    expect(layout.lastAppliedUiScale()).toBe(1.25);
  });

  it('uses the small fixed minimum in compact mode', async () => {
    localStorage.setItem(LAYOUT_KEY, JSON.stringify({ uiScale: 1.5, compactMode: true }));
    const calls = installBridge();
    await useLayoutStore().applyUiScale();
    expect(calls[1]).toEqual([
      'plugin:window|set_min_size',
      { label: 'main', value: { Logical: { width: 220, height: 220 } } },
    ]);
  });

  it.each([
    ['zoom fails', 'plugin:webview|set_webview_zoom', 1],
    ['minimum size fails', 'plugin:window|set_min_size', 2],
  ])('stops silently when the %s', async (_name, failing, callCount) => {
    const calls = installBridge(failing);
    await expect(useLayoutStore().applyUiScale()).resolves.toBeUndefined();
    expect(calls).toHaveLength(callCount);
  });
});

describe('migrateLegacyLayoutKey', () => {
  it.each<[string, string | null, string | null, string | null, string | null]>([
    ['only the old key: moved', '{"uiScale":1.1}', null, null, '{"uiScale":1.1}'],
    ['both keys: both stay', '{"uiScale":1.1}', '{"uiScale":0.9}', '{"uiScale":1.1}', '{"uiScale":0.9}'],
    ['neither key: nothing written', null, null, null, null],
  ])('%s', (_name, legacy, current, legacyAfter, currentAfter) => {
    if (legacy !== null) localStorage.setItem(LEGACY_LAYOUT_KEY, legacy);
    if (current !== null) localStorage.setItem(LAYOUT_KEY, current);
    migrateLegacyLayoutKey(localStorage);
    expect(localStorage.getItem(LEGACY_LAYOUT_KEY)).toBe(legacyAfter);
    expect(localStorage.getItem(LAYOUT_KEY)).toBe(currentAfter);
  });

  it('survives a storage that throws', () => {
    const broken = { getItem: vi.fn(() => { throw new Error('denied'); }) } as unknown as Storage;
    expect(() => migrateLegacyLayoutKey(broken)).not.toThrow();
  });
});
