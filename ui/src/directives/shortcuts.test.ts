import { beforeEach, describe, expect, it } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { useLayoutStore } from '../stores/layout';
import { handleShortcut, type ShortcutTargets } from './shortcuts';

let done: string[];
let sheetOpen: boolean;
let targets: ShortcutTargets;

beforeEach(() => {
  localStorage.clear();
  document.body.innerHTML = `
    <div id="plain" tabindex="0"></div>
    <input id="text" type="text"><input id="check" type="checkbox"><textarea id="area"></textarea>
    <select id="list"><option>a</option></select><button id="button">b</button>
    <div id="editable" contenteditable="true"></div>
    <div class="allow-select"><span id="selectable">v1</span></div>`;
  setActivePinia(createPinia());
  done = [];
  sheetOpen = false;
  targets = {
    layout: useLayoutStore(),
    sheetOpen: () => sheetOpen,
    togglePlay: () => done.push('play'),
    navigate: (step) => done.push(`navigate ${step}`),
    toggleFavoriteActive: () => done.push('favorite'),
    selectAll: () => done.push('select all'),
  };
});

function press(targetId: string, init: KeyboardEventInit) {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  const target = document.getElementById(targetId)!;
  target.addEventListener('keydown', (e) => handleShortcut(e, targets), { once: true });
  target.dispatchEvent(event);
  return event;
}

describe('page shortcuts', () => {
  it.each<[string, KeyboardEventInit, string | null]>([
    ['Space', { code: 'Space', key: ' ' }, 'play'],
    ['Up', { key: 'ArrowUp', code: 'ArrowUp' }, 'navigate -1'],
    ['Down', { key: 'ArrowDown', code: 'ArrowDown' }, 'navigate 1'],
    ['Ctrl+D', { key: 'd', code: 'KeyD', ctrlKey: true }, 'favorite'],
    // Meta is the Super key on Linux: the desktop's, never a shortcut of ours.
    ['Super+D', { key: 'd', code: 'KeyD', metaKey: true }, null],
    ['Ctrl+A', { key: 'a', code: 'KeyA', ctrlKey: true }, 'select all'],
    ['Ctrl+Shift+D (an upper-case D)', { key: 'D', code: 'KeyD', ctrlKey: true, shiftKey: true }, null],
    ['Ctrl+A with Caps Lock', { key: 'A', code: 'KeyA', ctrlKey: true }, null],
    ['D alone', { key: 'd', code: 'KeyD' }, null],
    ['Enter', { key: 'Enter', code: 'Enter' }, null],
  ])('%s on the page', (_name, init, action) => {
    const event = press('plain', init);
    expect(done).toEqual(action ? [action] : []);
    expect(event.defaultPrevented).toBe(action !== null);
  });

  it.each(['text', 'check', 'area', 'list', 'button', 'editable', 'selectable'])(
    'keys aimed at #%s stay with it, but the scale keys still work',
    (id) => {
      for (const init of [{ code: 'Space', key: ' ' }, { key: 'ArrowDown' }, { key: 'a', ctrlKey: true }, { key: 'd', ctrlKey: true }]) {
        expect(press(id, init).defaultPrevented).toBe(false);
      }
      expect(done).toEqual([]);
      expect(press(id, { code: 'Equal', key: '=', ctrlKey: true }).defaultPrevented).toBe(true);
      expect(targets.layout.uiScale).toBe(1.1);
    },
  );

  it('rest while the excluded-folders sheet is open, except Ctrl with =, - and 0', () => {
    sheetOpen = true;
    for (const init of [{ code: 'Space' }, { key: 'ArrowUp' }, { key: 'ArrowDown' }, { key: 'a', ctrlKey: true }, { key: 'd', ctrlKey: true }]) {
      expect(press('plain', init).defaultPrevented).toBe(false);
    }
    expect(done).toEqual([]);
    press('plain', { code: 'Equal', ctrlKey: true });
    press('plain', { code: 'Equal', ctrlKey: true });
    expect(targets.layout.uiScale).toBe(1.25);
    press('plain', { code: 'Minus', ctrlKey: true });
    expect(targets.layout.uiScale).toBe(1.1);
    press('plain', { code: 'Digit0', ctrlKey: true });
    expect(targets.layout.uiScale).toBe(1);
  });
});
