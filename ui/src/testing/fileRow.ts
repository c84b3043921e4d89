// A listed file as get_files answers it, and a list loaded with such rows,
// for the page's tests. Test code only.
import type { FileDto } from '../api/records';
import { createPinia, setActivePinia } from 'pinia';
import { installFakeBridge, type FakeBridge } from './fakeBridge';
import { useFilesStore } from '../stores/files';
import { followListLoads } from '../sync/library';

export function fileRow(id: number, over: Partial<FileDto> = {}): FileDto {
  return {
    id,
    folderId: 1,
    path: `/lib/f${id}.wav`,
    name: `f${id}`,
    duration: 1,
    bpm: null,
    bpmSource: null,
    fileSize: 100,
    channels: 2,
    bitDepth: 16,
    sampleRate: 44100,
    peakAbs: null,
    rmsTotal: null,
    category: 'none',
    isFavorite: false,
    comment: '',
    isMissing: false,
    dateAdded: 1000 + id,
    fileCreatedAt: null,
    tags: [],
    ...over,
  };
}

/** Answers the counts and totals a list load asks for after it. */
export function answerListFollowUps(bridge: { answer(cmd: string, value: unknown): void }) {
  bridge.answer('get_sidebar_counts', { all: 0, favorites: 0, withComments: 0, missing: 0 });
  bridge.answer('get_stats', { totalFiles: 0, totalSize: 0, totalDuration: 0 });
}

/** The files store with these rows listed, answered through the fake bridge. */
export async function listRows(bridge: FakeBridge, rows: FileDto[]) {
  const files = useFilesStore();
  const done = files.loadFiles();
  bridge.take('get_files').resolve(rows);
  await done;
  return files;
}

/** A page of its own for a component test: fresh stores, storage and body, the bridge answering list follow-ups. */
export function freshPage(): FakeBridge {
  localStorage.clear();
  setActivePinia(createPinia());
  document.body.innerHTML = '';
  const bridge = installFakeBridge();
  answerListFollowUps(bridge);
  followListLoads();
  return bridge;
}
