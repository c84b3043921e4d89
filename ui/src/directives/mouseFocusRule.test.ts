import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installMouseFocusRule, pressedControl } from './mouseFocusRule';

let remove: () => void;
beforeAll(() => {
  remove = installMouseFocusRule();
});
afterAll(() => remove());

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML = `
    <button id="loop">Loop</button>
    <div role="button" tabindex="0" id="star"><span id="glyph">★</span></div>
    <label id="auto-label"><input id="auto" type="checkbox"> Autoplay</label>
    <input id="text" type="text">
    <select id="pill"><option>All</option><option>Mono</option></select>
    <button id="opener">Tags</button><input id="field" type="text">
  `;
});

function focusAndClick(id: string, detail: number, target = id) {
  const el = document.getElementById(id)!;
  el.focus();
  document.getElementById(target)!.dispatchEvent(new MouseEvent('click', { bubbles: true, detail }));
  vi.runAllTimers();
  const now = document.activeElement;
  return now && now !== document.body ? now.id : null;
}

describe('mouse focus rule', () => {
  it.each([
    ['button clicked with the mouse lets go', 'loop', 1, 'loop', null],
    ['button pressed with the keyboard keeps the focus', 'loop', 0, 'loop', 'loop'],
    ['role=button clicked on its inner glyph lets go', 'star', 1, 'glyph', null],
    ['check box clicked through its label lets go', 'auto', 1, 'auto-label', null],
    ['text field keeps the focus', 'text', 1, 'text', 'text'],
  ])('%s', (_name, id, detail, target, expected) => {
    expect(focusAndClick(id, detail, target)).toBe(expected === null ? null : expected);
  });

  it('leaves a focus the click handler moved elsewhere', () => {
    const field = document.getElementById('field')!;
    document.getElementById('opener')!.addEventListener('click', () => field.focus());
    expect(focusAndClick('opener', 1)).toBe('field');
  });

  it('a list box chosen from with the mouse lets go, one chosen with keys keeps it', () => {
    const pill = document.getElementById('pill') as HTMLSelectElement;
    pill.focus();
    pill.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    pill.dispatchEvent(new Event('change', { bubbles: true }));
    vi.runAllTimers();
    expect(document.activeElement).toBe(document.body);
    pill.focus();
    pill.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, key: 'ArrowDown' }));
    pill.dispatchEvent(new Event('change', { bubbles: true }));
    vi.runAllTimers();
    expect(document.activeElement).toBe(pill);
  });

  it('knows which control a target presses', () => {
    expect(pressedControl(document.getElementById('glyph'))?.id).toBe('star');
    expect(pressedControl(document.getElementById('text'))).toBeNull();
  });
});
