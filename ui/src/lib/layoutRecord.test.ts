import { describe, expect, it } from 'vitest';
import { defaultLayout, readPersistedLayout, usablePosition, usableSize, type PersistedLayout } from './layoutRecord';

const json = (v: unknown) => JSON.stringify(v);

describe('readPersistedLayout', () => {
  it.each<[string, string | null, Partial<PersistedLayout>]>([
    ['nothing stored', null, {}],
    ['not JSON', '{"sidebarWidth": 3', {}],
    ['JSON but not an object', '[1,2,3]', {}],
    ['null', 'null', {}],
    ['a too-wide sidebar', json({ sidebarWidth: 600 }), { sidebarWidth: 480 }],
    ['a too-narrow sidebar', json({ sidebarWidth: 100 }), { sidebarWidth: 160 }],
    ['a sidebar width as text', json({ sidebarWidth: '300' }), {}],
    ['booleans of the wrong type', json({ showSidebar: 'no', showInspector: 1, compactMode: 'true' }), {}],
    ['booleans', json({ showSidebar: false, showInspector: true, alwaysOnTop: true, compactMode: true }),
      { showSidebar: false, showInspector: true, alwaysOnTop: true, compactMode: true }],
    ['an unknown density', json({ density: 'huge' }), {}],
    ['a known density', json({ density: 'large' }), { density: 'large' }],
    ['a scale between steps', json({ uiScale: 1.2 }), { uiScale: 1.25 }],
    ['a scale as text', json({ uiScale: 'big' }), { uiScale: 1 }],
    ['an older record with the player shown', json({ showPlayer: true }), { showWaveform: true }],
    ['the waveform wins over the player', json({ showPlayer: true, showWaveform: false }), { showWaveform: false }],
    ['an older compact record takes the snapshot\'s player',
      json({ compactMode: true, showPlayer: false, compactNormalSnapshot: { showPlayer: true } }),
      { compactMode: true, showWaveform: true }],
    ['a snapshot\'s player counts only in compact mode',
      json({ compactMode: false, compactNormalSnapshot: { showPlayer: true } }), {}],
  ])('%s', (_name, text, expected) => {
    expect(readPersistedLayout(text)).toEqual({ ...defaultLayout(), ...expected });
  });

  it('takes each snapshot field only in its own form', () => {
    const read = readPersistedLayout(
      json({ compactNormalSnapshot: { showSidebar: false, showInspector: 'yes', density: 'tiny', alwaysOnTop: true } }),
    );
    expect(read.compactNormalSnapshot).toEqual({
      showSidebar: false,
      showInspector: true,
      density: 'normal',
      alwaysOnTop: true,
    });
  });

  it('keeps a window geometry as stored, maximized false unless it says so', () => {
    const read = readPersistedLayout(
      json({
        compactWindow: { size: { width: 300, height: 400 }, position: { x: 5, y: 6 } },
        compactNormalWindow: { size: null, position: null, maximized: true },
      }),
    );
    expect(read.compactWindow).toEqual({ size: { width: 300, height: 400 }, position: { x: 5, y: 6 }, maximized: false });
    expect(read.compactNormalWindow.maximized).toBe(true);
  });

  it('ignores a geometry that is not an object', () => {
    expect(readPersistedLayout(json({ compactWindow: 'big' })).compactWindow).toEqual(defaultLayout().compactWindow);
  });
});

describe('usable sizes and positions', () => {
  it.each<[string, unknown, unknown, unknown, unknown]>([
    ['numbers', { width: 300, height: 200 }, { x: -5, y: 10 }, { width: 300, height: 200 }, { x: -5, y: 10 }],
    ['null', null, null, null, null],
    ['text', { width: '300', height: 200 }, { x: 'a', y: 1 }, null, null],
    ['missing halves', { width: 300 }, { y: 1 }, null, null],
  ])('%s', (_name, size, position, expectedSize, expectedPosition) => {
    const g = { size, position, maximized: false } as never;
    expect(usableSize(g)).toEqual(expectedSize);
    expect(usablePosition(g)).toEqual(expectedPosition);
  });
});
