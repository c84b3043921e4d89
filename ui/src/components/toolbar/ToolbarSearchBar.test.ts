import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { flushPromises, mount } from '@vue/test-utils';
import { installFakeBridge, type FakeBridge } from '../../testing/fakeBridge';
import { answerListFollowUps } from '../../testing/fileRow';
import { useFilesStore } from '../../stores/files';
import { vHint } from '../../directives/hint';
import ToolbarSearchBar from './ToolbarSearchBar.vue';
import { applyFilters } from '../../testing/filterActions';

let bridge: FakeBridge;
beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  setActivePinia(createPinia());
  bridge = installFakeBridge();
  answerListFollowUps(bridge);
  bridge.answer('get_files', []);
});
afterEach(() => {
  bridge.remove();
  vi.useRealTimers();
});

const searches = () => bridge.log.filter((c) => c.cmd === 'get_files').map((c) => (c.args.filters as { search: string | null }).search);
const mountBar = () => mount(ToolbarSearchBar, { global: { directives: { hint: vHint } }, attachTo: document.body });

describe('the search field', () => {
  it('sends one reload with the whole text 300 ms after the last key', async () => {
    const bar = mountBar();
    const input = bar.get('input');
    for (const text of ['k', 'ki', 'kic', 'kick']) await input.setValue(text);
    await vi.advanceTimersByTimeAsync(200);
    await input.setValue('kicks');
    await vi.advanceTimersByTimeAsync(299);
    expect(searches()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await flushPromises();
    expect(searches()).toEqual(['kicks']);
    expect(useFilesStore().filters.search).toBe('kicks');
    await vi.advanceTimersByTimeAsync(1000);
    expect(searches()).toEqual(['kicks']);
    bar.unmount();
  });

  it('clearing reloads after the pause; a text equal to the filter sends nothing', async () => {
    useFilesStore();
    applyFilters({ search: 'snare' });
    await vi.advanceTimersByTimeAsync(0);
    // The list load of that filter is not the field's.
    bridge.log.splice(0);
    const bar = mountBar();
    expect((bar.get('input').element as HTMLInputElement).value).toBe('snare');
    await bar.get('input').setValue('snar');
    await bar.get('input').setValue('snare');
    await vi.advanceTimersByTimeAsync(300);
    expect(searches()).toEqual([]);
    await bar.get('button[title="Clear search"]').trigger('click');
    await vi.advanceTimersByTimeAsync(300);
    expect(searches()).toEqual([null]);
    bar.unmount();
  });

  it('commits a pending text once when it goes away', async () => {
    const bar = mountBar();
    await bar.get('input').setValue('hat');
    bar.unmount();
    await Promise.resolve();
    expect(searches()).toEqual(['hat']);
    await vi.advanceTimersByTimeAsync(1000);
    expect(searches()).toEqual(['hat']);
  });

  it('puts a pending text into the load of a view change, and sends it no more', async () => {
    const files = useFilesStore();
    const bar = mountBar();
    await bar.get('input').setValue('clap');
    applyFilters({ sidebarFilter: 'favorites' });
    expect(files.filters.search).toBe('clap');
    await vi.advanceTimersByTimeAsync(1000);
    expect(searches()).toEqual(['clap']);
    bar.unmount();
    await Promise.resolve();
    expect(searches()).toEqual(['clap']);
  });

  it('shows the result count and the clear button only with text, and is off in the duplicates view', async () => {
    const files = useFilesStore();
    const bar = mountBar();
    expect(bar.find('[data-control="search-count"]').exists()).toBe(false);
    await bar.get('input').setValue('a');
    files.appendBatch(Array.from({ length: 1234 }, (_, i) => ({ id: i }) as never));
    await flushPromises();
    expect(bar.get('[data-control="search-count"]').text()).toBe(`${(1234).toLocaleString()} results`);
    applyFilters({ sidebarFilter: 'duplicates' });
    await flushPromises();
    expect(bar.get('input').attributes('disabled')).toBeDefined();
    expect(bar.find('[data-control="search-count"]').exists()).toBe(false);
    expect(bar.find('button[title="Clear search"]').exists()).toBe(false);
    bar.unmount();
  });

  it('a press anywhere in the field, the count included, puts the caret at the end of its text', async () => {
    const bar = mountBar();
    const input = bar.get('input').element as HTMLInputElement;
    await bar.get('input').setValue('kick');
    await flushPromises();
    for (const part of ['[data-control="search-count"]', '.toolbar-search-glass', '.toolbar-search']) {
      input.blur();
      input.setSelectionRange(0, 0);
      const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 });
      bar.get(part).element.dispatchEvent(press);
      expect(document.activeElement, part).toBe(input);
      expect(press.defaultPrevented, part).toBe(true);
      expect([input.selectionStart, input.selectionEnd], part).toEqual([4, 4]);
    }
    // The clear button keeps its own press.
    input.blur();
    const onClear = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 });
    bar.get('button[title="Clear search"]').element.dispatchEvent(onClear);
    expect(onClear.defaultPrevented).toBe(false);
    bar.unmount();
  });

  it('a press in the disabled field of the duplicates view focuses nothing', async () => {
    applyFilters({ sidebarFilter: 'duplicates' });
    const bar = mountBar();
    await flushPromises();
    bar.get('.toolbar-search').element.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    expect(document.activeElement).not.toBe(bar.get('input').element);
    bar.unmount();
  });
});
