import { afterEach, describe, expect, it, vi } from 'vitest';
import { commandMocks, errorText, invokeCommand } from './commands';
import { isDesktopShell, type TolvyIpc } from './ipc';

function installBridge(invoke: TolvyIpc['invoke']): void {
  window.__TOLVY_IPC__ = {
    invoke,
    listen: () => Promise.resolve(() => {}),
    convertFileSrc: (p) => `asset://localhost/${encodeURIComponent(p)}`,
  };
}

afterEach(() => {
  delete window.__TOLVY_IPC__;
});

describe('isDesktopShell', () => {
  it('follows the presence of the bridge object', () => {
    expect(isDesktopShell()).toBe(false);
    installBridge(() => Promise.resolve(null));
    expect(isDesktopShell()).toBe(true);
  });
});

describe('invokeCommand outside the shell', () => {
  it.each<[string, unknown]>([
    ['get_files', []],
    ['get_folders', []],
    ['get_tags', []],
    ['list_excluded_folders', []],
    ['set_folder_excluded', null],
    [
      'get_filter_options',
      {
        categories: ['bd', 'cl', 'cy', 'fx', 'loop', 'none', 'oh', 'pr', 'rm', 'sd', 'synth', 'vox'],
        sampleRates: [44100, 48000, 96000],
        bitDepths: [16, 24],
        channels: [1, 2],
        durationCounts: [0, 0, 0, 0, 0],
        sizeCounts: [0, 0, 0, 0],
      },
    ],
    ['get_setting', null],
    ['get_sidebar_counts', { all: 0, favorites: 0 }],
    ['set_setting', null],
    ['check_file_exists', true],
    ['delete_folder_files', null],
    ['set_window_theme', null],
    ['show_file_properties', null],
    ['get_audio_meta', { channels: 2, duration: 2.5 }],
    ['get_audio_levels', { peakAbs: 0.5, rmsTotal: 0.25 }],
    ['get_collection_stats', { duration: [], bitDepth: [], channels: [], sampleRate: [], size: [] }],
  ])('%s resolves with its canned answer', async (name, expected) => {
    await expect(invokeCommand(name, {})).resolves.toStrictEqual(expected);
  });

  it('has exactly the sixteen canned commands', () => {
    expect(Object.keys(commandMocks)).toHaveLength(16);
  });

  it.each(['get_duplicates', 'toString', 'constructor', 'hasOwnProperty', '__proto__'])(
    '%s rejects with "No mock defined"',
    async (name) => {
      const failure = invokeCommand(name, {});
      await expect(failure).rejects.toBeInstanceOf(Error);
      await expect(failure).rejects.toThrow(`No mock defined for command: ${name}`);
    },
  );

  it('hands out answers that callers may change without touching the table', async () => {
    const first = await invokeCommand<{ categories: string[] }>('get_filter_options');
    first.categories.push('kick');
    const second = await invokeCommand<{ categories: string[] }>('get_filter_options');
    expect(second.categories).toHaveLength(12);
  });
});

describe('invokeCommand inside the shell', () => {
  it('passes name and arguments through and returns the bridge promise itself', async () => {
    const answer = Promise.resolve([{ id: 1 }]);
    const invoke = vi.fn((_cmd: string, _args?: Record<string, unknown>) => answer);
    installBridge(invoke);
    const args = { filters: { search: 'kick' } };
    const result = invokeCommand('get_files', args);
    expect(result).toBe(answer);
    expect(invoke).toHaveBeenCalledWith('get_files', args);
    expect(invoke.mock.calls[0][1]).toBe(args);
    await expect(result).resolves.toEqual([{ id: 1 }]);
  });

  it('rejects with the core text unchanged, mocks or not', async () => {
    const failure = Promise.reject('Query returned no rows');
    failure.catch(() => {});
    installBridge(() => failure);
    const result = invokeCommand('get_setting', { key: 'theme' });
    expect(result).toBe(failure);
    await expect(result).rejects.toBe('Query returned no rows');
  });

  it('does not answer from the mock table', async () => {
    installBridge(() => Promise.resolve('dark'));
    await expect(invokeCommand('get_setting', { key: 'theme' })).resolves.toBe('dark');
  });
});

describe('errorText', () => {
  it.each<[string, unknown, string]>([
    ['core text', 'poisoned lock: another task failed inside', 'poisoned lock: another task failed inside'],
    ['error object', new Error('No mock defined for command: x'), 'No mock defined for command: x'],
    ['anything else', 42, '42'],
  ])('%s', (_name, error, expected) => {
    expect(errorText(error)).toBe(expected);
  });
});
