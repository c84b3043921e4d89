import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { nextTick } from 'vue';
import type { FakeBridge } from '../../testing/fakeBridge';
import { fileRow, freshPage, listRows } from '../../testing/fileRow';
import { vHint } from '../../directives/hint';
import { useFilesStore } from '../../stores/files';
import { useFoldersStore } from '../../stores/folders';
import { useLayoutStore } from '../../stores/layout';
import StatusBar from './StatusBar.vue';
import { useSelectionStore } from '../../stores/selection';
import { applyFilters } from '../../testing/filterActions';

const global = { directives: { hint: vHint } };
let bridge: FakeBridge;

beforeEach(() => {
  bridge = freshPage();
  bridge.answer('plugin:window|set_always_on_top', null);
});
afterEach(() => bridge.remove());

describe('the status bar', () => {
  it('Cancel goes out on its click; a press on Cancel, one made before Rescan was drawn or within a second after it came back never runs Rescan', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
    bridge.answer('plugin:app|version', '1.0.0');
    bridge.answer('cancel_scan', null);
    bridge.answer('rescan_all', null);
    const folders = useFoldersStore();
    const w = mount(StatusBar, { global, attachTo: document.body });
    const sent = (cmd: string) => bridge.log.filter((c) => c.cmd === cmd).length;
    // An input's own time, as the browser stamps it when the user acts.
    const stamped = <E extends Event>(e: E) => Object.defineProperty(e, 'timeStamp', { value: performance.now() });
    const press = (action: string) =>
      w.find(`[data-action="${action}"]`).element.dispatchEvent(stamped(new PointerEvent('pointerdown', { bubbles: true })));
    const release = (el: Element, detail = 1) => el.dispatchEvent(stamped(new MouseEvent('click', { bubbles: true, detail })));
    const settle = async () => {
      await vi.advanceTimersByTimeAsync(0);
      await nextTick();
    };

    folders.showProgress({ scanned: 7200, total: 100000, files: [] });
    await settle();
    press('cancel-scan');
    release(w.find('[data-action="cancel-scan"]').element);
    expect(sent('cancel_scan')).toBe(1);

    // Pressed on Cancel; the job ends before the release, which lands on Rescan
    // (the click then goes to the place both buttons share).
    press('cancel-scan');
    folders.clearProgress();
    await settle();
    release(w.find('.status-bar-job').element);
    // A press that waited behind a busy page reaches Rescan before it was drawn.
    press('rescan');
    release(w.find('[data-action="rescan"]').element);
    expect(sent('rescan_all')).toBe(0);
    expect(sent('cancel_scan')).toBe(1);

    // Drawn, but within the second after Cancel went: the second half of a
    // double press on Cancel, by mouse or by keyboard, starts nothing.
    await vi.advanceTimersByTimeAsync(100);
    press('rescan');
    release(w.find('[data-action="rescan"]').element);
    await vi.advanceTimersByTimeAsync(850);
    release(w.find('[data-action="rescan"]').element, 0);
    await settle();
    expect(sent('rescan_all')).toBe(0);

    await vi.advanceTimersByTimeAsync(100);
    press('rescan');
    release(w.find('[data-action="rescan"]').element);
    await settle();
    expect(sent('rescan_all')).toBe(1);
    w.unmount();
    vi.useRealTimers();
  });

  it('takes the desktop window\'s tooltip down when Rescan and Cancel change places', async () => {
    bridge.answer('plugin:app|version', '1.0.0');
    const folders = useFoldersStore();
    const w = mount(StatusBar, { global, attachTo: document.body });
    const hides = () => bridge.tooltipHides;
    await flushPromises();
    expect(hides()).toBe(0);
    folders.showProgress({ scanned: 1, total: 2, files: [] });
    await flushPromises();
    folders.showProgress({ scanned: 2, total: 2, files: [] });
    await flushPromises();
    expect(hides()).toBe(1);
    folders.clearProgress();
    await flushPromises();
    expect(hides()).toBe(2);
    // A message of the window, never a command queued behind others.
    expect(bridge.log.filter((c) => c.cmd.includes('tooltip'))).toEqual([]);
    w.unmount();
  });

  it('shows a job\'s counts only once its total is known', async () => {
    bridge.answer('plugin:app|version', '1.0.0');
    const folders = useFoldersStore();
    const w = mount(StatusBar, { global, attachTo: document.body });
    folders.markScanning();
    await flushPromises();
    expect(w.find('[data-action="cancel-scan"]').exists()).toBe(true);
    expect(w.find('[data-part="progress"]').text()).toBe('');
    folders.showProgress({ scanned: 0, total: 0, files: [] });
    await flushPromises();
    expect(w.find('[data-part="progress"]').text()).toBe('');
    folders.showProgress({ scanned: 37, total: 1200, files: [] });
    await flushPromises();
    expect(w.find('[data-part="progress"]').text().replace(/\s+/g, ' ')).toBe('37 / 1,200');
    w.unmount();
  });

  it.each([
    ['answers', (b: FakeBridge) => b.take('plugin:app|version').resolve('1.0.0-alpha.1'), 'v1.0.0-alpha.1 [HEAD]'],
    ['fails', (b: FakeBridge) => b.take('plugin:app|version').reject('no version'), null],
  ])('puts the window on top again at start when the version request %s', async (_n, settle, label) => {
    useLayoutStore().alwaysOnTop = true;
    const w = mount(StatusBar, { global, attachTo: document.body });
    expect(bridge.log.map((c) => c.cmd)).not.toContain('plugin:window|set_always_on_top');
    settle(bridge);
    await flushPromises();
    expect(bridge.log.filter((c) => c.cmd === 'plugin:window|set_always_on_top').map((c) => c.args.value)).toEqual([true]);
    const version = w.find('[data-action="about"]');
    expect(version.exists() ? version.text() : null).toBe(label);
    w.unmount();
  });

  it('shows the filtered block for a search but not for a folder, and the selection with its size', async () => {
    bridge.answer('plugin:app|version', '1.0.0');
    await listRows(bridge, [fileRow(1, { fileSize: 1048576 }), fileRow(2)]);
    const w = mount(StatusBar, { global, attachTo: document.body });
    applyFilters({ subdirPath: '/lib' });
    await flushPromises();
    expect(w.find('[data-part="filtered"]').exists()).toBe(false);
    applyFilters({ search: 'kick' });
    useSelectionStore().selectFile(0);
    await flushPromises();
    expect(w.find('[data-part="filtered"]').text().replace(/\s+/g, ' ')).toContain('2 files');
    expect(w.find('[data-part="selection"]').text().replace(/\s+/g, '')).toBe('1files·1.0MB');
    expect(w.find('[data-part="path"]').text()).toBe('/lib/f1.wav');
    w.unmount();
  });

  it('a statistics row filters the list and stays open; a failed load closes the popover', async () => {
    bridge.answer('plugin:app|version', '1.0.0');
    bridge.answer('get_files', []);
    const files = useFilesStore();
    const w = mount(StatusBar, { global, attachTo: document.body });
    await w.find('[data-part="totals"]').trigger('click');
    bridge.take('get_collection_stats').reject('locked');
    await flushPromises();
    expect(document.querySelector('[data-panel="collection-stats"]')).toBeNull();
    await w.find('[data-part="totals"]').trigger('click');
    bridge.take('get_collection_stats').resolve({
      duration: [{ label: '1–3 s', count: 4 }], bitDepth: [], channels: [], sampleRate: [{ label: '48 kHz', count: 2 }],
      size: [], categories: [],
    });
    await flushPromises();
    document.querySelector<HTMLElement>('[data-label="1–3 s"]')!.click();
    await flushPromises();
    expect(files.filters).toMatchObject({ durationMin: 1, durationMax: 3 });
    document.querySelector<HTMLElement>('[data-label="48 kHz"]')!.dispatchEvent(new MouseEvent('click', { shiftKey: true, bubbles: true }));
    await flushPromises();
    expect(files.filters).toMatchObject({ durationMin: 1, durationMax: 3, sampleRate: 48000 });
    expect(document.querySelector('[data-label="48 kHz"]')!.getAttribute('data-active')).toBe('true');
    document.querySelector<HTMLElement>('[data-action="stats-reset"]')!.click();
    await flushPromises();
    expect(files.filters).toMatchObject({ durationMin: null, durationMax: null, sampleRate: null });
    w.unmount();
  });
});

describe('the status bar in a narrow compact window', () => {
  it.each([
    // width, compact, what is shown
    [300, false, ['rescan', 'Rescan', 'totals', 'path', 'about', 'toggle-compact', 'toggle-on-top', 'toggle-theme', 'settings']],
    [500, true, ['rescan', 'Rescan', 'totals', 'path', 'about', 'toggle-compact', 'toggle-on-top', 'toggle-theme', 'settings']],
    [300, true, ['rescan', 'totals', 'path', 'toggle-compact']],
    [240, true, ['totals', 'toggle-compact']],
  ])('at %s px (compact %s) it shows %j', async (width, compact, shown) => {
    bridge.answer('plugin:app|version', '1.0.0');
    bridge.answer('get_stats', { totalFiles: 1234, totalSize: 1, totalDuration: 1 });
    const rect = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const w = this.dataset.region === 'statusbar' ? width : 0;
      return { width: w, height: 28, top: 0, left: 0, right: w, bottom: 28, x: 0, y: 0, toJSON: () => ({}) } as DOMRect;
    });
    try {
      useLayoutStore().compactMode = compact;
      await listRows(bridge, [fileRow(1)]);
      useSelectionStore().selectFile(0);
      const w = mount(StatusBar, { global, attachTo: document.body });
      await flushPromises();
      const present = (sel: string) => w.find(sel).exists();
      const seen = [
        ...(present('[data-action="rescan"]') ? ['rescan'] : []),
        ...(w.find('[data-action="rescan"]').exists() && w.find('[data-action="rescan"]').text() === 'Rescan' ? ['Rescan'] : []),
        ...(present('[data-part="totals"]') ? ['totals'] : []),
        ...(present('[data-part="path"]') ? ['path'] : []),
        ...['about', 'toggle-compact', 'toggle-on-top', 'toggle-theme', 'settings'].filter((a) => present(`[data-action="${a}"]`)),
      ];
      expect(seen).toEqual(shown);
      if (width === 240) expect(w.find('[data-part="totals"]').text()).toBe((1234).toLocaleString());
      w.unmount();
    } finally {
      rect.mockRestore();
    }
  });
});
