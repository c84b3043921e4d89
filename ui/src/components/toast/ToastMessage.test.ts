import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { nextTick } from 'vue';
import Toast from './ToastMessage.vue';
import { useToastStore } from '../../stores/toast';

let wrapper: VueWrapper | null = null;

function mountToast() {
  const pinia = createPinia();
  setActivePinia(pinia);
  wrapper = mount(Toast, { global: { plugins: [pinia] }, attachTo: document.body });
  return { wrapper, toast: useToastStore() };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  document.body.innerHTML = '';
  vi.useRealTimers();
});

describe('Toast', () => {
  it.each([
    ['error', 'Could not add tags', 'ERROR'],
    ['success', 'Removed 3 files', 'DONE'],
  ] as const)('shows the %s box with its label and text', async (kind, text, label) => {
    const { wrapper, toast } = mountToast();
    expect(wrapper.find('.toast').exists()).toBe(false);
    toast.show(text, kind);
    await nextTick();
    const box = wrapper.find('.toast');
    expect(box.classes()).toContain(kind);
    expect(box.find('.toast-rail').exists()).toBe(true);
    expect(box.find('.toast-label').text()).toBe(label);
    expect(box.find('.toast-message').text()).toBe(text);
  });

  it('disappears when its time is up', async () => {
    const { wrapper, toast } = mountToast();
    toast.show('gone soon');
    await nextTick();
    vi.advanceTimersByTime(3000);
    await nextTick();
    expect(wrapper.find('.toast').exists()).toBe(false);
  });

  it('a click anywhere dismisses the message', async () => {
    const { wrapper, toast } = mountToast();
    const elsewhere = document.createElement('div');
    document.body.appendChild(elsewhere);
    toast.show('click me away');
    await nextTick();
    elsewhere.click();
    await nextTick();
    expect(toast.message).toBeNull();
    expect(wrapper.find('.toast').exists()).toBe(false);
  });

  it('hides in the capture phase, before a button that shows a new message', async () => {
    const { toast } = mountToast();
    const button = document.createElement('button');
    button.addEventListener('click', () => toast.show('from the button', 'success'));
    document.body.appendChild(button);
    toast.show('old');
    await nextTick();
    button.click();
    expect(toast.message).toBe('from the button');
    expect(toast.kind).toBe('success');
  });

  it('a click that stops propagation at the target still dismisses', async () => {
    const { toast } = mountToast();
    const stubborn = document.createElement('div');
    stubborn.addEventListener('click', (e) => e.stopPropagation());
    document.body.appendChild(stubborn);
    toast.show('still dismissed');
    stubborn.click();
    expect(toast.message).toBeNull();
  });

  it('stops listening when unmounted', async () => {
    const { wrapper, toast } = mountToast();
    wrapper.unmount();
    toast.show('stays');
    document.body.click();
    expect(toast.message).toBe('stays');
  });
});
