// The one function through which the page calls the core's commands. Inside
// the shell the bridge's promise is handed back as it is; in an ordinary
// browser a small table of canned answers lets the page start and show an
// empty library.
import { ipcInvoke, isDesktopShell } from './ipc';

export type CommandArgs = Record<string, unknown>;

/** Canned answers used only outside the desktop shell. */
export const commandMocks: Readonly<Record<string, unknown>> = Object.freeze({
  get_files: [],
  get_folders: [],
  get_tags: [],
  list_excluded_folders: [],
  set_folder_excluded: null,
  get_filter_options: {
    categories: ['bd', 'cl', 'cy', 'fx', 'loop', 'none', 'oh', 'pr', 'rm', 'sd', 'synth', 'vox'],
    sampleRates: [44100, 48000, 96000],
    bitDepths: [16, 24],
    channels: [1, 2],
    durationCounts: [0, 0, 0, 0, 0],
    sizeCounts: [0, 0, 0, 0],
  },
  get_setting: null,
  get_sidebar_counts: { all: 0, favorites: 0 },
  set_setting: null,
  check_file_exists: true,
  delete_folder_files: null,
  set_window_theme: null,
  show_file_properties: null,
  get_audio_meta: { channels: 2, duration: 2.5 },
  get_audio_levels: { peakAbs: 0.5, rmsTotal: 0.25 },
  get_collection_stats: { duration: [], bitDepth: [], channels: [], sampleRate: [], size: [] },
});

// Callers may keep or change what they receive; the table itself must stay intact.
function cannedAnswer(name: string): unknown {
  return structuredClone(commandMocks[name]);
}

/**
 * Calls a core command. Inside the shell: the bridge's promise, unchanged
 * (rejects with the core's error text). Outside: the canned answer, or a
 * rejection "No mock defined for command: {name}".
 */
export function invokeCommand<T = unknown>(name: string, args: CommandArgs = {}): Promise<T> {
  if (isDesktopShell()) return ipcInvoke<T>(name, args);
  if (Object.prototype.hasOwnProperty.call(commandMocks, name)) {
    return Promise.resolve(cannedAnswer(name) as T);
  }
  return Promise.reject(new Error(`No mock defined for command: ${name}`));
}

/** The text of a rejection, for messages such as "Could not …: {error}". */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
