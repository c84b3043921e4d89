// Canned answers used only in an ordinary browser (no desktop shell), so the
// page can start and show an empty library. Typed against the command map:
// a name, key or value that drifts from the core's records fails to compile.
import type { CommandName, CommandResult } from './commandMap';

type MockTable = { readonly [K in CommandName]?: CommandResult<K> };

export const commandMocks = Object.freeze({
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
} satisfies MockTable);
