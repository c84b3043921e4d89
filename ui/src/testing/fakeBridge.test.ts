import { afterEach, describe, expect, it } from 'vitest';
import { ipcInvoke } from '../api/bridge';
import { installFakeBridge, type FakeBridge } from './fakeBridge';

let bridge: FakeBridge | null = null;
afterEach(() => bridge?.remove());

describe('the test bridge', () => {
  it('takes answers only in the shape the command map gives (checked by the type check)', () => {
    bridge = installFakeBridge();
    // @ts-expect-error get_folders answers folder records, not paths
    bridge.answer('get_folders', ['/lib']);
    // @ts-expect-error toggle_favorite answers a boolean
    bridge.answer('toggle_favorite', 'yes');
    // @ts-expect-error a function answer gets the command's own arguments
    bridge.answer('get_subdirs', (args: { id: number }) => [String(args.id)]);
    // @ts-expect-error no such command
    bridge.answer('get_everything', []);
    bridge.answerAll({
      // @ts-expect-error the counts are numbers
      get_sidebar_counts: { all: 'many', favorites: 0 },
      'plugin:app|version': '1.0.0',
    });
    bridge.answer('get_subdirs', (args) => [`${args.path}/a`]);
    expect(bridge.log).toEqual([]);
  });

  it('answers at once from its table, a copy each time, and holds the rest until taken', async () => {
    bridge = installFakeBridge();
    const folders = [{ id: 1, path: '/lib', added_at: 1 }];
    bridge.answer('get_folders', folders);
    bridge.answer('get_subdirs', (args) => [`${args.path}/a`]);
    const first = (await ipcInvoke('get_folders')) as typeof folders;
    first[0].path = '/changed';
    expect(await ipcInvoke('get_folders')).toEqual([{ id: 1, path: '/lib', added_at: 1 }]);
    expect(await ipcInvoke('get_subdirs', { path: '/x' })).toEqual(['/x/a']);
    const a = ipcInvoke('get_tags');
    const b = ipcInvoke('get_tags');
    expect(bridge.held('get_tags')).toHaveLength(2);
    bridge.take('get_tags').resolve([{ id: 1, name: 'kick', count: 1 }]);
    bridge.take('get_tags').reject('locked');
    await expect(a).resolves.toEqual([{ id: 1, name: 'kick', count: 1 }]);
    await expect(b).rejects.toBe('locked');
    expect(() => bridge!.take('get_tags')).toThrow(/no unanswered call of get_tags/);
  });
});
