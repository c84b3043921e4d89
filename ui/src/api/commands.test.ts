import { afterEach, describe, expect, it, vi } from 'vitest';
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { commandNames, errorText, invokeCommand, type CommandArgs, type CommandName } from './commands';
import { commandMocks } from './mocks';
import { isDesktopShell, type TolvyIpc } from './bridge';
import { recordKeyLists, duplicateRowKeys, filtersDtoKeys } from '../testing/recordKeys';

function installBridge(invoke: TolvyIpc['invoke']): void {
  window.__TOLVY_IPC__ = {
    invoke,
    listen: () => Promise.resolve(() => {}),
    hideTooltip: () => {},
    convertFileSrc: (p) => `asset://localhost/${encodeURIComponent(p)}`,
  };
}

afterEach(() => {
  delete window.__TOLVY_IPC__;
});

// --- The map against the core's own sources (found wherever they live under src/).

const SRC = resolve(__dirname, '../../../src');
function coreSource(marker: string, extension = '.cpp'): string {
  const files = readdirSync(SRC, { recursive: true, encoding: 'utf8' }).filter((f) => f.endsWith(extension));
  for (const f of files) {
    const text = readFileSync(join(SRC, f), 'utf8');
    if (text.includes(marker)) return text;
  }
  throw new Error(`no core source contains ${marker}`);
}

// Each command's argument keys; the compiler holds this table to the map's types.
type ExactKeys<T> = readonly (keyof T)[];
const argKeys: { [K in CommandName]: ExactKeys<Required<CommandArgs<K>>> } = {
  get_files: ['filters'],
  get_filter_options: ['folderId', 'subdirPath', 'search', 'sidebarFilter'],
  get_sidebar_counts: [],
  get_stats: [],
  get_collection_stats: [],
  get_folder_file_counts: ['paths'],
  get_mini_peaks: ['ids'],
  set_favorites: ['ids', 'isFavorite'],
  toggle_favorite: ['id'],
  set_manual_bpm: ['id', 'bpm'],
  update_comment: ['id', 'comment'],
  update_category: ['id', 'category'],
  update_categories: ['ids', 'category'],
  check_file_exists: ['path'],
  show_file_properties: ['path'],
  delete_files: ['ids', 'mode'],
  delete_missing_files: [],
  get_tags: [],
  add_tags_to_files: ['ids', 'names'],
  remove_tag_from_files: ['ids', 'tagId'],
  get_duplicates: [],
  delete_duplicates: ['groups', 'mode', 'transferMarkup'],
  get_audio_levels: ['id'],
  get_audio_meta: ['path'],
  get_folders: [],
  add_folder: [],
  get_subdirs: ['path'],
  scan_folder: ['folderId'],
  rescan_folder: ['folderId', 'path'],
  rescan_all: [],
  cancel_scan: [],
  delete_folder_files: ['path', 'mode'],
  set_folder_excluded: ['path', 'excluded', 'excludedAt'],
  list_excluded_folders: [],
  estimate_tempo_area: ['root'],
  get_setting: ['key'],
  set_setting: ['key', 'value'],
  set_window_theme: ['theme'],
  get_db_path: [],
};

describe('the command map mirrors the core', () => {
  const dispatcher = coreSource('kCommands[]');
  // {"name", [](const Call& c) -> Answer { ... c.arg("key") ... }},
  const table = dispatcher.slice(dispatcher.indexOf('kCommands[]'));
  const blocks = table.split(/\n\s*\{"(?=[a-z_]+",\s*\n?\s*\[\]\(const Call)/).slice(1);
  const core = new Map(
    blocks.map((b) => [b.slice(0, b.indexOf('"')), [...b.matchAll(/c\.arg\("(\w+)"\)/g)].map((a) => a[1])]),
  );

  it('names exactly the 39 commands of the dispatcher', () => {
    expect(core.size).toBe(39);
    expect([...commandNames].sort()).toEqual([...core.keys()].sort());
  });

  it.each([...commandNames])('%s takes the arguments the dispatcher reads', (name) => {
    expect([...argKeys[name]]).toEqual(core.get(name));
  });

  it('sends the filter keys the filter reader knows, in its order', () => {
    const reader = coreSource('struct FiltersDto with 19 elements');
    const list = reader.match(/"sidebarFilter",[\s\S]*?"sortDir"/)![0];
    expect([...filtersDtoKeys]).toEqual([...list.matchAll(/"(\w+)"/g)].map((m) => m[1]));
  });
});

describe('the records mirror the core writers', () => {
  const writers = coreSource('void write_file_fields(JsonWriter& w');
  const bodies = new Map<string, string>();
  for (const m of writers.matchAll(/void (write_json|write_file_fields)\(JsonWriter& w, const (\w+)& \w+\) \{([\s\S]*?)\n\}/g)) {
    bodies.set(m[1] === 'write_file_fields' ? 'fields' : m[2], m[3]);
  }
  const keysIn = (body: string) => [...body.matchAll(/w\.key\("(\w+)"\)/g)].map((m) => m[1]);
  // The file record's fields come from its one table, which write_file_fields walks.
  const fieldTable = coreSource('kFileFields = {{', '.h');
  const fileFields = [
    ...fieldTable.slice(fieldTable.indexOf('kFileFields = {{')).matchAll(/\{"(\w+)", &FileDto::/g),
  ].map((m) => m[1]);

  it.each(Object.entries(recordKeyLists))('%s has the writer keys in the writer order', (record, keys) => {
    const body = bodies.get(record);
    expect(body, `no writer of ${record}`).toBeDefined();
    const expected = body!.includes('write_file_fields(') ? [...fileFields, ...keysIn(body!)] : keysIn(body!);
    expect([...keys]).toEqual(expected);
  });

  it('a duplicate row is a file record with its group and level', () => {
    expect([...duplicateRowKeys]).toEqual([...fileFields, ...keysIn(bodies.get('DuplicateRow')!)]);
  });
});

// --- Types: each line below must fail to compile (the build runs the type check).

export function typeChecks(): void {
  // @ts-expect-error an unknown command
  void invokeCommand('get_file', {});
  // @ts-expect-error an argument key in the wrong case
  void invokeCommand('set_favorites', { ids: [1], is_favorite: true });
  // @ts-expect-error a required argument missing
  void invokeCommand('get_setting', {});
  // @ts-expect-error a value of the wrong type
  void invokeCommand('delete_files', { ids: [1], mode: 'recycle' });
  const answer: Promise<string | null> = invokeCommand('get_setting', { key: 'theme' });
  // @ts-expect-error the answer is a record, not a list
  const wrong: Promise<string[]> = invokeCommand('get_stats');
  void answer;
  void wrong;
}

// --- Behaviour.

describe('isDesktopShell', () => {
  it('follows the presence of the bridge object', () => {
    expect(isDesktopShell()).toBe(false);
    installBridge(() => Promise.resolve(null));
    expect(isDesktopShell()).toBe(true);
  });
});

describe('invokeCommand outside the shell', () => {
  it('answers every canned command, and only those', async () => {
    for (const name of commandNames) {
      const outcome = await invokeCommand(name, {} as never).then(
        () => 'answered',
        (e: Error) => e.message,
      );
      const canned = Object.prototype.hasOwnProperty.call(commandMocks, name);
      expect(outcome).toBe(canned ? 'answered' : `No mock defined for command: ${name}`);
    }
  });

  it.each(['toString', 'constructor', 'hasOwnProperty', '__proto__'])(
    'an inherited name %s rejects with "No mock defined"',
    async (name) => {
      const failure = invokeCommand(name as CommandName, {} as never);
      await expect(failure).rejects.toBeInstanceOf(Error);
      await expect(failure).rejects.toThrow(`No mock defined for command: ${name}`);
    },
  );

  it('reads no settings, so the defaults stay', async () => {
    await expect(invokeCommand('get_setting', { key: 'theme' })).resolves.toBeNull();
  });

  it('hands out answers that callers may change without touching the table', async () => {
    const first = await invokeCommand('get_filter_options', {});
    first.categories.push('kick');
    const second = await invokeCommand('get_filter_options', {});
    expect(second.categories).not.toContain('kick');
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
    expect(invoke.mock.calls[0][1]).toBe(args);
  });

  it('sends an empty argument object to a command without arguments', async () => {
    const invoke = vi.fn((_cmd: string, _args?: Record<string, unknown>) => Promise.resolve(null));
    installBridge(invoke);
    await invokeCommand('rescan_all');
    expect(invoke).toHaveBeenCalledWith('rescan_all', {});
  });

  it('rejects with the core text unchanged and never answers from the table', async () => {
    const failure = Promise.reject('Query returned no rows');
    failure.catch(() => {});
    installBridge(() => failure);
    await expect(invokeCommand('get_setting', { key: 'theme' })).rejects.toBe('Query returned no rows');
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
