import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { LAYOUT_KEY, LEGACY_LAYOUT_KEY, migrateLegacyLayoutKey, useLayoutStore } from './layout';
import { installFakeShell } from '../testing/fakeShell';
import { nextUiScale, previousUiScale } from '../lib/uiScale';

type Call = [string, Record<string, unknown> | undefined];

function installBridge(fail?: string): Call[] {
  const calls: Call[] = [];
  window.__TOLVY_IPC__ = {
    invoke: (cmd, args) => {
      calls.push([cmd, args]);
      return cmd === fail ? Promise.reject('window is gone') : Promise.resolve(null);
    },
    listen: () => Promise.resolve(() => {}),
    hideTooltip: () => {},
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

describe('changing the scale drives the window', () => {
  async function stepTo(layout: ReturnType<typeof useLayoutStore>, scale: number) {
    layout.setUiScale(scale);
    await layout.applyUiScale();
  }

  it('grows up and left moving first, and shrinks back resizing first', async () => {
    const shell = installFakeShell({ x: 400, y: 200, width: 1200, height: 700 });
    const layout = useLayoutStore();
    await layout.applyUiScale();
    shell.calls.length = 0;
    await stepTo(layout, 1.25);
    expect(shell.window).toMatchObject({ x: 100, y: 25, width: 1500, height: 875, title: 'Tolvy [125%]', zoom: 1.25 });
    const moves = (names: string[]) => names.filter((n) => /set_position|set_size/.test(n));
    expect(moves(shell.names())).toEqual(['plugin:window|set_position', 'plugin:window|set_size']);
    shell.calls.length = 0;
    await stepTo(layout, 1);
    expect(shell.window).toMatchObject({ x: 400, y: 200, width: 1200, height: 700, title: 'Tolvy' });
    expect(moves(shell.names())).toEqual(['plugin:window|set_size', 'plugin:window|set_position']);
    expect(shell.window.minSize).toEqual({ width: 1120, height: 500 });
  });

  it('ten steps up and ten down return the window to its start, also next to the minimum size', async () => {
    const shell = installFakeShell({ x: 700, y: 400, width: 1130, height: 520 });
    const layout = useLayoutStore();
    await layout.applyUiScale();
    const start = { ...shell.window };
    for (let i = 0; i < 10; i++) await stepTo(layout, nextUiScale(layout.uiScale));
    expect(layout.uiScale).toBe(1.5);
    for (let i = 0; i < 10; i++) await stepTo(layout, previousUiScale(layout.uiScale));
    for (let i = 0; i < 10; i++) await stepTo(layout, nextUiScale(layout.uiScale));
    await stepTo(layout, 1);
    for (const key of ['x', 'y', 'width', 'height'] as const) {
      expect(Math.abs(shell.window[key] - start[key]), key).toBeLessThanOrEqual(1);
    }
  });

  it.each<[string, { x: number; y: number }, boolean, { dRight: number; dBottom: number }]>([
    ['away from the screen edges it keeps its bottom-right corner', { x: 400, y: 200 }, false, { dRight: 0, dBottom: 0 }],
    ['at the top-left of a larger screen it grows right and down', { x: 0, y: 0 }, false, { dRight: 300, dBottom: 175 }],
    ['maximized it does not move', { x: 0, y: 0 }, true, { dRight: 0, dBottom: 0 }],
  ])('records each step and how far the window edges moved: %s', async (_name, at, maximized, moved) => {
    const shell = installFakeShell({ ...at, width: 1200, height: 700, maximized });
    const layout = useLayoutStore();
    await layout.applyUiScale();
    expect(layout.lastScaleStep).toBeNull();
    await stepTo(layout, 1.25);
    expect(layout.lastScaleStep).toEqual({ fromScale: 1, toScale: 1.25, pixelRatio: 1, ...moved });
    if (!maximized) expect(shell.window.x + shell.window.width).toBe(at.x + 1200 + moved.dRight);
  });

  it('stays inside a small work area', async () => {
    const shell = installFakeShell({ x: 20, y: 10, width: 1200, height: 700 });
    shell.workArea = { x: 0, y: 0, width: 1366, height: 728 };
    const layout = useLayoutStore();
    await layout.applyUiScale();
    await stepTo(layout, 1.5);
    expect(shell.window).toMatchObject({ x: 0, y: 0, width: 1366, height: 728 });
  });

  it.each<[string, Partial<{ maximized: boolean; fullscreen: boolean }>, boolean]>([
    ['maximized', { maximized: true }, false],
    ['full screen', { fullscreen: true }, false],
    ['compact mode', {}, true],
  ])('changes only zoom, minimum size and title while %s', async (_name, state, compact) => {
    if (compact) localStorage.setItem(LAYOUT_KEY, JSON.stringify({ compactMode: true }));
    const shell = installFakeShell({ x: 200, y: 100, width: 1600, height: 900, ...state });
    const layout = useLayoutStore();
    await layout.applyUiScale();
    await stepTo(layout, 1.25);
    expect(shell.window).toMatchObject({ x: 200, y: 100, width: 1600, height: 900, title: 'Tolvy [125%]', zoom: 1.25 });
    expect(shell.names()).not.toContain('plugin:window|set_size');
  });

  it('stepping stops at both ends', () => {
    const layout = useLayoutStore();
    layout.setUiScale(1.5);
    layout.zoomIn();
    expect(layout.uiScale).toBe(1.5);
    layout.setUiScale(0.8);
    layout.zoomOut();
    expect(layout.uiScale).toBe(0.8);
    layout.resetUiScale();
    expect(layout.uiScale).toBe(1);
  });
});

describe('compact mode', () => {
  it('enters with its panels and pin, and leaves restoring panels and geometry', async () => {
    const shell = installFakeShell({ x: 300, y: 150, width: 1300, height: 760 });
    const layout = useLayoutStore();
    layout.showInspector = true;
    layout.density = 'large';
    await layout.applyUiScale();
    await layout.toggleCompactMode();
    expect([layout.showSidebar, layout.showInspector, layout.density, layout.alwaysOnTop, layout.compactMode]).toEqual(
      [false, false, 'compact', true, true],
    );
    expect(shell.window).toMatchObject({ width: 1300, height: 760, alwaysOnTop: true, minSize: { width: 220, height: 220 } });
    // The user shrinks and moves the compact window.
    layout.recordCompactSize(360, 500);
    layout.recordCompactPosition(1500, 100);
    Object.assign(shell.window, { width: 360, height: 500, x: 1500, y: 100 });
    await layout.toggleCompactMode();
    expect([layout.showSidebar, layout.showInspector, layout.density, layout.alwaysOnTop, layout.compactMode]).toEqual(
      [true, true, 'large', false, false],
    );
    expect(shell.window).toMatchObject({ x: 300, y: 150, width: 1300, height: 760, alwaysOnTop: false });
    expect(shell.window.minSize).toEqual({ width: 1120, height: 500 });
    // The next entry puts the compact window back where the user left it.
    await layout.toggleCompactMode();
    expect(shell.window).toMatchObject({ x: 1500, y: 100, width: 360, height: 500 });
  });

  it('unmaximizes on entry and maximizes again on leaving', async () => {
    const shell = installFakeShell({ maximized: true });
    const layout = useLayoutStore();
    await layout.toggleCompactMode();
    expect(shell.window.maximized).toBe(false);
    await layout.toggleCompactMode();
    expect(shell.window.maximized).toBe(true);
    expect(shell.names().filter((n) => n === 'plugin:window|set_size')).toEqual([]);
  });

  it('the waveform never shows in compact mode but keeps its own setting', async () => {
    const layout = useLayoutStore();
    layout.showWaveform = true;
    await layout.toggleCompactMode();
    expect([layout.showWaveform, layout.waveformVisible]).toEqual([true, false]);
    await layout.toggleCompactMode();
    expect(layout.waveformVisible).toBe(true);
  });

  it('window events outside compact mode leave the remembered compact geometry alone', () => {
    const layout = useLayoutStore();
    layout.recordCompactSize(300, 300);
    layout.recordCompactPosition(1, 2);
    expect(layout.compactWindow).toEqual({ position: null, size: null, maximized: false });
  });

  it('is kept across a restart with its snapshot', async () => {
    const layout = useLayoutStore();
    layout.showInspector = true;
    await layout.toggleCompactMode();
    setActivePinia(createPinia());
    const again = useLayoutStore();
    expect([again.compactMode, again.showSidebar, again.showInspector, again.density]).toEqual([true, false, false, 'compact']);
    await again.toggleCompactMode();
    expect([again.showSidebar, again.showInspector, again.density]).toEqual([true, true, 'normal']);
  });
});

describe('saving the layout', () => {
  it('writes the whole record at once and after every change', () => {
    const layout = useLayoutStore();
    expect(Object.keys(JSON.parse(localStorage.getItem(LAYOUT_KEY)!)).sort()).toEqual(
      [
        'alwaysOnTop', 'compactMode', 'compactNormalSnapshot', 'compactNormalWindow', 'compactWindow', 'density',
        'showInspector', 'showSidebar', 'showWaveform', 'sidebarWidth', 'uiScale',
      ].sort(),
    );
    layout.setSidebarWidth(300);
    expect(JSON.parse(localStorage.getItem(LAYOUT_KEY)!).sidebarWidth).toBe(300);
    layout.setSidebarWidth(301);
    expect(JSON.parse(localStorage.getItem(LAYOUT_KEY)!).sidebarWidth).toBe(301);
    layout.setSidebarWidth(9999);
    expect(layout.sidebarWidth).toBe(480);
  });
});
