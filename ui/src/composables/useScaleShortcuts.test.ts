import { beforeEach, describe, expect, it } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { useLayoutStore } from '../stores/layout';
import { handleScaleShortcut } from './useScaleShortcuts';

beforeEach(() => {
  localStorage.clear();
  setActivePinia(createPinia());
});

describe('scale shortcuts', () => {
  it.each<[string, KeyboardEventInit, number, boolean]>([
    ['Ctrl with "="', { code: 'Equal', key: '=', ctrlKey: true }, 1.1, true],
    ['Ctrl with keypad "+"', { code: 'NumpadAdd', key: '+', ctrlKey: true }, 1.1, true],
    ['Super (Meta) with "-" is the desktop\'s', { code: 'Minus', key: '-', metaKey: true }, 1, false],
    ['Ctrl with "-"', { code: 'Minus', key: '-', ctrlKey: true }, 0.9, true],
    ['Ctrl with keypad "-"', { code: 'NumpadSubtract', key: '-', ctrlKey: true }, 0.9, true],
    ['"=" alone', { code: 'Equal', key: '=' }, 1, false],
    ['Ctrl with another key', { code: 'KeyD', key: 'd', ctrlKey: true }, 1, false],
    // The physical key counts, whatever the layout produces on it.
    ['Ctrl on the "=" key of another layout', { code: 'Equal', key: 'ì', ctrlKey: true }, 1.1, true],
  ])('%s', (_name, init, scale, handled) => {
    const layout = useLayoutStore();
    const event = new KeyboardEvent('keydown', { ...init, cancelable: true });
    expect(handleScaleShortcut(event, layout)).toBe(handled);
    expect(layout.uiScale).toBe(scale);
    expect(event.defaultPrevented).toBe(handled);
  });

  it('Ctrl 0 returns to 100 %', () => {
    const layout = useLayoutStore();
    layout.setUiScale(1.5);
    handleScaleShortcut(new KeyboardEvent('keydown', { code: 'Numpad0', ctrlKey: true }), layout);
    expect(layout.uiScale).toBe(1);
  });
});
