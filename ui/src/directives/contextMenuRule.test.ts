import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { installContextMenuRule } from './contextMenuRule';

beforeAll(() => {
  installContextMenuRule();
  installContextMenuRule();
});

beforeEach(() => {
  document.body.innerHTML = `
    <input id="text">
    <input id="typed" type="SEARCH">
    <input id="number" type="number">
    <input id="disabled" type="text" disabled>
    <input id="readonly" type="email" readonly>
    <input id="checkbox" type="checkbox">
    <textarea id="area"></textarea>
    <textarea id="area-ro" readonly></textarea>
    <div id="editable" contenteditable="true">note</div>
    <div class="allow-select"><span id="selectable">version</span></div>
    <ul><li id="row">Kick.wav</li></ul>
    <button id="button">Add</button>
  `;
});

function rightClick(id: string): boolean {
  const target = document.getElementById(id)!;
  const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, composed: true });
  target.dispatchEvent(event);
  return !event.defaultPrevented;
}

describe('context-menu rule', () => {
  it.each([
    ['input without a type', 'text', true],
    ['search input, type in capitals', 'typed', true],
    ['number input', 'number', true],
    ['text area', 'area', true],
    ['editable content', 'editable', true],
    ['disabled input', 'disabled', false],
    ['read-only input', 'readonly', false],
    ['read-only text area', 'area-ro', false],
    ['checkbox', 'checkbox', false],
    ['selectable text', 'selectable', false],
    ['list row', 'row', false],
    ['button', 'button', false],
  ])('%s: native menu %s', (_name, id, allowed) => {
    expect(rightClick(id)).toBe(allowed);
  });
});
