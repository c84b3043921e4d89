import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { nextTick } from 'vue';
import type { FakeBridge } from '../../testing/fakeBridge';
import { freshPage } from '../../testing/fileRow';
import { vHint } from '../../directives/hint';
import { usePopoverSignals } from '../../composables/usePopoverSignals';
import { useFoldersStore } from '../../stores/folders';
import { useLayoutStore } from '../../stores/layout';
import { useSettingsStore } from '../../stores/settings';
import SettingsPanel from './SettingsPanel.vue';
import UiScaleStepper from './UiScaleStepper.vue';

const global = { directives: { hint: vHint } };
let bridge: FakeBridge;

beforeEach(() => {
  bridge = freshPage();
  bridge.answer('list_excluded_folders', []);
  bridge.answer('set_setting', null);
  bridge.answer('set_window_theme', null);
});
afterEach(() => bridge.remove());

describe('the scale stepper', () => {
  function stepper(value: number) {
    return mount(UiScaleStepper, { props: { modelValue: value }, global, attachTo: document.body });
  }
  const btn = (w: ReturnType<typeof stepper>, a: string) => w.find(`[data-action="${a}"]`).element as HTMLButtonElement;

  it.each([
    [0.8, true, false, 0.8, 0.9],
    [0.9, false, false, 0.8, 1],
    [1, false, false, 0.9, 1.1],
    [1.1, false, false, 1, 1.25],
    [1.25, false, false, 1.1, 1.5],
    [1.5, false, true, 1.25, 1.5],
  ])('at %s: − disabled %s, + disabled %s, one step each way', async (value, lowOff, highOff, down, up) => {
    const w = stepper(value);
    expect(btn(w, 'scale-down').disabled).toBe(lowOff);
    expect(btn(w, 'scale-up').disabled).toBe(highOff);
    expect(w.find('[data-action="scale-list"]').text()).toBe(`${Math.round(value * 100)}%`);
    if (!lowOff) await w.find('[data-action="scale-down"]').trigger('click');
    if (!highOff) await w.find('[data-action="scale-up"]').trigger('click');
    const emitted = (w.emitted('update:modelValue') ?? []).map((e) => e[0]);
    expect(emitted).toEqual([...(lowOff ? [] : [down]), ...(highOff ? [] : [up])]);
    w.unmount();
  });

  it('the list closes other popovers, offers every step and closes on a choice or Escape', async () => {
    const signals = usePopoverSignals();
    const before = signals.closePickersSignal.value;
    const w = stepper(1);
    await w.find('[data-action="scale-list"]').trigger('click');
    expect(signals.closePickersSignal.value).toBe(before + 1);
    expect(w.findAll('[role="option"]').map((o) => o.text())).toEqual(['80%', '90%', '100%', '110%', '125%', '150%']);
    expect(w.find('[aria-selected="true"]').text()).toBe('100%');
    await w.findAll('[role="option"]')[4].trigger('click');
    expect(w.emitted('update:modelValue')!.slice(-1)).toEqual([[1.25]]);
    expect(w.find('[role="listbox"]').exists()).toBe(false);
    await w.find('[data-action="scale-list"]').trigger('click');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await nextTick();
    expect(w.find('[role="listbox"]').exists()).toBe(false);
    w.unmount();
  });
});

describe('the settings popover', () => {
  it('stores theme and autoplay, steps the scale and leads to the excluded folders (not in compact mode)', async () => {
    const settings = useSettingsStore();
    const layout = useLayoutStore();
    const folders = useFoldersStore();
    const w = mount(SettingsPanel, { global, attachTo: document.body });
    await w.find('[data-action="settings"]').trigger('click');
    await w.find('[data-theme-choice="system"]').trigger('click');
    expect(settings.theme).toBe('system');
    expect(bridge.log.filter((c) => c.cmd === 'set_setting').map((c) => c.args)).toContainEqual({ key: 'theme', value: 'system' });
    // A click on the label toggles the box.
    (w.find('[data-control="setting-autoplay"]').element.closest('label') as HTMLElement).click();
    expect(settings.autoplay).toBe(!false);
    await w.find('[data-action="scale-up"]').trigger('click');
    expect(layout.uiScale).toBe(1.1);
    await flushPromises();
    expect(w.find('[data-part="excluded-count"]').text()).toBe('None');

    layout.compactMode = true;
    await nextTick();
    await w.find('[data-action="open-excluded"]').trigger('click');
    expect(folders.excludedFoldersSheetOpen).toBe(false);
    layout.compactMode = false;
    await nextTick();
    await w.find('[data-action="open-excluded"]').trigger('click');
    expect(folders.excludedFoldersSheetOpen).toBe(true);
    expect(w.find('[data-panel="settings"]').exists()).toBe(false);
    w.unmount();
  });
});
