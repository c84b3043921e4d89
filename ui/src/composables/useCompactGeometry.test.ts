import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { defineComponent } from 'vue';
import { installFakeShell } from '../testing/fakeShell';
import { useLayoutStore } from '../stores/layout';
import { useCompactGeometry } from './useCompactGeometry';

const Frame = defineComponent({
  setup() {
    useCompactGeometry();
    return () => null;
  },
});

const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  localStorage.clear();
  setActivePinia(createPinia());
});
afterEach(() => {
  delete window.__TOLVY_IPC__;
});

describe('compact window geometry', () => {
  it('puts a compact window back where it was at start-up, then follows its moves', async () => {
    localStorage.setItem(
      'tolvy_layout',
      JSON.stringify({ compactMode: true, compactWindow: { size: { width: 360, height: 480 }, position: { x: 1500, y: 80 } } }),
    );
    const shell = installFakeShell();
    const wrapper = mount(Frame);
    await flush();
    await flush();
    expect(shell.window).toMatchObject({ x: 1500, y: 80, width: 360, height: 480 });
    shell.emit('tolvy://resize', { width: 400, height: 500 });
    shell.emit('tolvy://move', { x: 10, y: 20 });
    expect(useLayoutStore().compactWindow).toEqual({ size: { width: 400, height: 500 }, position: { x: 10, y: 20 }, maximized: false });
    wrapper.unmount();
    shell.emit('tolvy://move', { x: 99, y: 99 });
    expect(useLayoutStore().compactWindow.position).toEqual({ x: 10, y: 20 });
  });

  it('leaves a normal window alone and ignores its resizes', async () => {
    const shell = installFakeShell();
    mount(Frame);
    await flush();
    expect(shell.names().filter((n) => /set_size|set_position/.test(n))).toEqual([]);
    shell.emit('tolvy://resize', { width: 400, height: 500 });
    expect(useLayoutStore().compactWindow.size).toBeNull();
  });
});
