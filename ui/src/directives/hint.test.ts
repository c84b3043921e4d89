import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { defineComponent, nextTick, ref } from 'vue';
import { vHint } from './hint';
import { useHintsStore } from '../stores/hints';
import { useSettingsStore } from '../stores/settings';

const shown = ref(true);
const title = ref('Search');

const Host = defineComponent({
  directives: { hint: vHint },
  setup: () => ({ shown, title }),
  template: `<div><button v-if="shown" id="b" :title="title" v-hint="'toolbar.search'">S</button><span id="plain" v-hint="'toolbar.density'">D</span></div>`,
});

function setUp() {
  const pinia = createPinia();
  setActivePinia(pinia);
  const wrapper = mount(Host, { global: { plugins: [pinia] }, attachTo: document.body });
  const button = () => wrapper.find('#b').element as HTMLElement;
  return { wrapper, button, hints: useHintsStore() };
}

beforeEach(() => {
  vi.useFakeTimers();
  shown.value = true;
  title.value = 'Search';
});

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('hint directive', () => {
  it('opens after 600 ms, keeps the title away, and gives it back on leave', async () => {
    const { button, hints } = setUp();
    button().dispatchEvent(new Event('pointerenter'));
    expect(button().hasAttribute('title')).toBe(false);
    vi.advanceTimersByTime(599);
    expect(hints.activeId).toBeNull();
    vi.advanceTimersByTime(1);
    expect(hints.activeId).toBe('toolbar.search');
    expect(hints.anchorEl).toBe(button());
    button().dispatchEvent(new Event('pointerleave'));
    expect(button().getAttribute('title')).toBe('Search');
    vi.advanceTimersByTime(0);
    expect(hints.activeId).toBeNull();
  });

  it('switches at once from one hinted control to the next', () => {
    const { wrapper, button, hints } = setUp();
    const plain = wrapper.find('#plain').element;
    button().dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(600);
    button().dispatchEvent(new Event('pointerleave'));
    plain.dispatchEvent(new Event('pointerenter'));
    expect(hints.activeId).toBe('toolbar.density');
    vi.advanceTimersByTime(0);
    expect(hints.activeId).toBe('toolbar.density');
  });

  it('leaves the title alone while hints are off, and gives it back when they go off', async () => {
    const { button, hints } = setUp();
    button().dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(600);
    useSettingsStore().hints = false;
    await nextTick();
    expect(hints.activeId).toBeNull();
    expect(button().getAttribute('title')).toBe('Search');
    button().dispatchEvent(new Event('pointerleave'));
    button().dispatchEvent(new Event('pointerenter'));
    expect(button().getAttribute('title')).toBe('Search');
    vi.advanceTimersByTime(600);
    expect(hints.activeId).toBeNull();
  });

  it('keeps a re-rendered title away and returns the new text on leave', async () => {
    const { button } = setUp();
    button().dispatchEvent(new Event('pointerenter'));
    title.value = 'Search by name';
    await nextTick();
    expect(button().hasAttribute('title')).toBe(false);
    button().dispatchEvent(new Event('pointerleave'));
    expect(button().getAttribute('title')).toBe('Search by name');
  });

  it('closes the card when its element goes away', async () => {
    const { button, hints } = setUp();
    button().dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(600);
    shown.value = false;
    await nextTick();
    expect(hints.activeId).toBeNull();
  });
});
