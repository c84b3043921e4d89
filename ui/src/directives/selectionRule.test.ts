import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { installSelectionRule } from './selectionRule';

let remove: () => void;
beforeAll(() => {
  remove = installSelectionRule();
  document.body.innerHTML = `
    <div class="no-select-zone">
      <span id="name">Kick 01</span>
      <input id="text" type="text"><input id="plain"><input id="upper" type="SEARCH">
      <input id="box" type="checkbox"><textarea id="area"></textarea>
      <div id="edit" contenteditable="true">note</div>
      <div class="allow-select"><span id="version">2026.10.3</span></div>
      <button id="button">Rescan</button>
    </div>`;
});
afterAll(() => {
  remove();
  document.body.innerHTML = '';
});

describe('selection rule', () => {
  it.each<[string, boolean]>([
    ['name', false],
    ['button', false],
    ['box', false],
    ['text', true],
    ['plain', true],
    ['upper', true],
    ['area', true],
    ['edit', true],
    ['version', true],
  ])('a selection starting in #%s is allowed: %s', (id, allowed) => {
    const event = new Event('selectstart', { bubbles: true, cancelable: true });
    document.getElementById(id)!.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(!allowed);
  });
});
