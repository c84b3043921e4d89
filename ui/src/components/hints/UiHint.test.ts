import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { nextTick } from 'vue';
import UiHint from './UiHint.vue';
import { useHintsStore } from '../../stores/hints';

let wrapper: VueWrapper | null = null;

function anchorAt(left: number, top: number): HTMLElement {
  const el = document.createElement('button');
  el.getBoundingClientRect = () => ({ left, top, width: 40, height: 20, right: left + 40, bottom: top + 20, x: left, y: top, toJSON: () => ({}) });
  document.body.appendChild(el);
  return el;
}

function card(): HTMLElement | null {
  return document.body.querySelector('.ui-hint');
}

async function settle() {
  await nextTick();
  await nextTick();
  await nextTick();
}

beforeEach(() => {
  setActivePinia(createPinia());
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    return { left: 0, top: 0, width: 200, height: 100, right: 200, bottom: 100, x: 0, y: 0, toJSON: () => ({}) };
  });
  Object.defineProperty(window, 'innerWidth', { value: 1000, configurable: true });
  Object.defineProperty(window, 'innerHeight', { value: 600, configurable: true });
  wrapper = mount(UiHint, { attachTo: document.body });
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  document.body.innerHTML = '';
});

describe('UiHint', () => {
  it('draws the open entry below its control, then above one near the bottom, without fading out between', async () => {
    const hints = useHintsStore();
    hints.activeId = 'status.theme';
    hints.anchorEl = anchorAt(400, 100);
    await settle();
    expect(card()!.getAttribute('role')).toBe('tooltip');
    expect(card()!.querySelector('.ui-hint-title')!.textContent).toBe('Light or dark');
    expect(card()!.classList.contains('ui-hint--visible')).toBe(true);
    expect([card()!.style.left, card()!.style.top]).toEqual(['320px', '128px']);
    hints.activeId = 'status.compact';
    hints.anchorEl = anchorAt(400, 550);
    await nextTick();
    expect(card()!.classList.contains('ui-hint--visible')).toBe(true);
    await settle();
    expect([card()!.style.left, card()!.style.top]).toEqual(['320px', '442px']);
  });

  it('draws nothing for an id the catalogue does not know', async () => {
    const hints = useHintsStore();
    hints.activeId = 'toolbar.nothing';
    hints.anchorEl = anchorAt(400, 100);
    await settle();
    expect(card()).toBeNull();
  });

  it.each<[string, () => void]>([
    ['a scroll anywhere', () => document.body.dispatchEvent(new Event('scroll'))],
    ['a key press', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }))],
    ['a window resize', () => window.dispatchEvent(new Event('resize'))],
    ['the window losing focus', () => window.dispatchEvent(new Event('blur'))],
  ])('closes at once on %s', async (_name, act) => {
    const hints = useHintsStore();
    hints.activeId = 'status.theme';
    hints.anchorEl = anchorAt(400, 100);
    await settle();
    act();
    expect(hints.activeId).toBeNull();
    await settle();
    expect(card()).toBeNull();
  });
});
