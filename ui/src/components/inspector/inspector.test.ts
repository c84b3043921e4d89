import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { flushPromises, mount } from '@vue/test-utils';
import { nextTick } from 'vue';
import type { FakeBridge } from '../../testing/fakeBridge';
import { fileRow, freshPage, listRows } from '../../testing/fileRow';
import { vHint } from '../../directives/hint';
import { useFilesStore } from '../../stores/files';
import { useToastStore } from '../../stores/toast';
import InspectorComment from './InspectorComment.vue';
import InspectorPanel from './InspectorPanel.vue';
import { useSelectionStore } from '../../stores/selection';

const global = { directives: { hint: vHint } };

describe('the comment box', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  function box(fileId = 1, comment = 'old') {
    return mount(InspectorComment, { props: { fileId, comment, readonly: false }, global });
  }
  async function type(w: ReturnType<typeof box>, text: string) {
    await w.find('textarea').setValue(text);
  }

  it('saves 500 ms after the last keystroke, once, as typed', async () => {
    const w = box();
    await type(w, 'a');
    vi.advanceTimersByTime(300);
    await type(w, 'ab ');
    vi.advanceTimersByTime(499);
    expect(w.emitted('save')).toBeUndefined();
    vi.advanceTimersByTime(1);
    expect(w.emitted('save')).toEqual([[1, 'ab ']]);
  });

  it('typing and undoing still sends one save with the unchanged text', async () => {
    const w = box(1, 'x');
    await type(w, 'xy');
    await type(w, 'x');
    vi.advanceTimersByTime(500);
    expect(w.emitted('save')).toEqual([[1, 'x']]);
  });

  it('a switch within 500 ms saves the text for the file it was typed for, then shows the new comment', async () => {
    const w = box(1, 'old');
    await type(w, 'for one');
    vi.advanceTimersByTime(200);
    await w.setProps({ fileId: 2, comment: 'second' });
    expect(w.emitted('save')).toEqual([[1, 'for one']]);
    expect((w.find('textarea').element as HTMLTextAreaElement).value).toBe('second');
    vi.advanceTimersByTime(1000);
    expect(w.emitted('save')).toHaveLength(1);
  });

  it('a new comment of the same file does not replace the text being typed', async () => {
    const w = box(1, 'old');
    await type(w, 'typing');
    await w.setProps({ comment: 'from elsewhere' });
    expect((w.find('textarea').element as HTMLTextAreaElement).value).toBe('typing');
  });

  it('takes the stored comment of the same file when nothing typed is waiting, so a save never writes over it', async () => {
    const w = box(1, '');
    const shown = () => (w.find('textarea').element as HTMLTextAreaElement).value;
    // Markup moved onto the file from elsewhere reaches an idle box.
    await w.setProps({ comment: 'moved note' });
    expect(shown()).toBe('moved note');
    await type(w, 'moved note, kept');
    vi.advanceTimersByTime(500);
    expect(w.emitted('save')).toEqual([[1, 'moved note, kept']]);
    // Its own save coming back, then a later change of the stored comment.
    await w.setProps({ comment: 'moved note, kept' });
    await w.setProps({ comment: 'changed again' });
    expect(shown()).toBe('changed again');
  });

  it('a stored comment that differs from a sent save still waiting for its answer keeps the typed text', async () => {
    const w = box(1, 'old');
    await type(w, 'typed');
    vi.advanceTimersByTime(500);
    await w.setProps({ comment: 'from elsewhere' });
    expect((w.find('textarea').element as HTMLTextAreaElement).value).toBe('typed');
  });

  it('closing the inspector within 500 ms still saves', async () => {
    const saves: unknown[][] = [];
    const w = mount(InspectorComment, {
      props: { fileId: 7, comment: '', readonly: false, onSave: (...args: unknown[]) => saves.push(args) },
      global,
    });
    await type(w, 'late');
    w.unmount();
    expect(saves).toEqual([[7, 'late']]);
    vi.advanceTimersByTime(1000);
    expect(saves).toHaveLength(1);
  });
});

describe('the inspector', () => {
  let bridge: FakeBridge;
  beforeEach(async () => {
    bridge = freshPage();
    bridge.answer('get_audio_levels', { peakAbs: 0.5, rmsTotal: 0 });
    await listRows(bridge, [
      fileRow(1, { name: 'Kick 01', path: '/lib/Drums/Kick 01.WAV', bpm: 120, bpmSource: 'path', comment: 'c1' }),
      fileRow(2, { comment: 'c2', isMissing: true }),
    ]);
  });
  afterEach(() => bridge.remove());

  it('shows the file, its levels from the store and the tempo source; a failed comment save says so and keeps the text', async () => {
    vi.useFakeTimers();
    try {
      useFilesStore();
      const toast = useToastStore();
      const w = mount(InspectorPanel, { props: { visible: true }, global, attachTo: document.body });
      expect(w.text()).toContain('No file selected');
      useSelectionStore().selectFile(0);
      await flushPromises();
      expect(w.find('[data-part="inspector-name"]').text()).toBe('Kick 01.wav');
      expect(w.find('[data-prop="tempo"]').text()).toBe('(Name) 120');
      expect(w.find('[data-prop="peak"]').text()).toBe('−6.0 dBFS');
      expect(w.find('[data-prop="rms"]').text()).toBe('−∞ dBFS');
      await w.find('textarea').setValue('new words');
      vi.advanceTimersByTime(500);
      bridge.take('update_comment').reject('database is locked');
      await flushPromises();
      expect(toast.message).toBe('Could not save the comment: database is locked');
      expect((w.find('textarea').element as HTMLTextAreaElement).value).toBe('new words');
      expect(useSelectionStore().activeFile!.comment).toBe('c1');
      w.unmount();
    } finally {
      vi.useRealTimers();
    }
  });

  it('a missing file freezes the comment and the buttons', async () => {
    useFilesStore();
    const w = mount(InspectorPanel, { props: { visible: true }, global, attachTo: document.body });
    useSelectionStore().selectFile(1);
    await nextTick();
    const area = w.find('textarea').element as HTMLTextAreaElement;
    expect(area.readOnly).toBe(true);
    const fav = w.find('[data-action="inspector-favorite"]').element as HTMLButtonElement;
    expect(fav.disabled).toBe(true);
    expect(fav.title).toBe('Missing file — its favorite mark stays as it is');
    expect((w.find('[data-action="inspector-reveal"]').element as HTMLButtonElement).disabled).toBe(true);
    w.unmount();
  });
});
