// The waveform player's state machine, apart from its drawing: loading the
// active file in three waits (existence check, header, audio) under a load
// generation so the newest selection wins, autoplay, the transport, loop and
// play-through, and the library's events. The waveform library and the
// commands come in as parameters so the rules can be driven in tests.
import { computed, ref, watch, type Ref } from 'vue';
import type { AudioMeta, FileDto } from '../api/records';
import { baseName } from '../lib/paths';
import { readableName } from '../lib/readableName';
import { startsWhenReady } from '../lib/player';

/** The operations of the waveform library the player uses. */
export interface WaveSurface {
  load(url: string): Promise<unknown>;
  empty(): void;
  play(): Promise<unknown> | void;
  pause(): void;
  playPause(): Promise<unknown> | void;
  stop(): void;
  seekTo(fraction: number): void;
  setVolume(volume: number): void;
  getDuration(): number;
  mediaEnded(): boolean;
  setChannelHeight(height: number): void;
}

export interface PlayerDeps {
  activeFile: Ref<FileDto | null>;
  activeIndex: Ref<number>;
  rowCount: () => number;
  navigateBy: (step: number) => void;
  selectFile: (index: number) => void;
  markMissing: (path: string) => void;
  autoplay: () => boolean;
  exists: (path: string) => Promise<boolean>;
  meta: (path: string) => Promise<AudioMeta>;
  fileUrl: (path: string) => string;
  showError: (text: string) => void;
  onStep: () => void;
  /** Applies the per-channel height after the channel count changed. */
  onChannels: (channels: number) => void;
}

export function usePlayerController(deps: PlayerDeps) {
  let wave: WaveSurface | null = null;

  const channelCount = ref(2);
  const mediaPlaying = ref(false);
  const isReady = ref(false);
  const isUnavailable = ref(false);
  const playPending = ref(false);
  const loopEnabled = ref(false);
  const playThroughEnabled = ref(false);
  const stepPending = ref(false);
  const currentTime = ref(0);
  const loadedDuration = ref(0);
  const volume = ref(1);
  let autoplayNext = false;
  let loadGeneration = 0;
  let readyEventsToIgnore = 0;

  const isPlaying = computed(() => mediaPlaying.value || playPending.value);

  function startPlayback() {
    const started = wave?.play();
    if (started && typeof (started as Promise<unknown>).catch === 'function') {
      (started as Promise<unknown>).catch(() => (mediaPlaying.value = false));
    }
  }

  function unavailable() {
    stepPending.value = false;
    playPending.value = false;
    isUnavailable.value = true;
  }

  async function load(path: string, startWhenReady: boolean) {
    wave?.pause();
    const generation = ++loadGeneration;
    isReady.value = false;
    isUnavailable.value = false;
    mediaPlaying.value = false;
    currentTime.value = 0;
    loadedDuration.value = 0;
    playPending.value = startWhenReady;
    const name = readableName(baseName(path.replace(/\\/g, '/')));
    const current = () => generation === loadGeneration;
    try {
      const found = await deps.exists(path);
      if (!current()) return;
      if (!found) {
        unavailable();
        deps.markMissing(path);
        deps.showError(`File not found: ${name}`);
        return;
      }
      const header = await deps.meta(path);
      if (!current()) return;
      loadedDuration.value = header.duration;
      channelCount.value = header.channels;
      deps.onChannels(header.channels);
      await wave?.load(deps.fileUrl(path));
      if (!current()) return;
      isReady.value = true;
      if (playPending.value) {
        playPending.value = false;
        startPlayback();
      }
    } catch {
      if (!current()) return;
      unavailable();
      deps.showError(`Could not load ${name}`);
    }
  }

  function reset() {
    stepPending.value = false;
    loadGeneration += 1;
    if (wave) {
      wave.stop();
      readyEventsToIgnore += 1;
      wave.empty();
    }
    mediaPlaying.value = false;
    isReady.value = false;
    isUnavailable.value = false;
    playPending.value = false;
    currentTime.value = 0;
    loadedDuration.value = 0;
  }

  let previousRecord: FileDto | null = null;
  function onActiveChange() {
    const stepped = autoplayNext;
    autoplayNext = false;
    const record = deps.activeFile.value;
    const same = record !== null && record === previousRecord;
    previousRecord = record;
    if (record && record.isMissing) {
      reset();
      isUnavailable.value = true;
    } else if (record) {
      void load(record.path, startsWhenReady(same, deps.autoplay(), stepped));
    } else {
      reset();
    }
  }

  function step(by: number) {
    stepPending.value = true;
    autoplayNext = true;
    deps.navigateBy(by);
    deps.onStep();
  }

  function advance() {
    const count = deps.rowCount();
    if (count === 0) return;
    const index = deps.activeIndex.value;
    if (index === -1) {
      stepPending.value = true;
      autoplayNext = true;
      deps.selectFile(0);
      deps.onStep();
      return;
    }
    if (index >= count - 1) return;
    step(1);
  }

  // ---- Library events ----
  function onPlay() {
    mediaPlaying.value = true;
    stepPending.value = false;
  }
  function onPause() {
    mediaPlaying.value = false;
  }
  function onTime(position: number) {
    currentTime.value = position;
  }
  function onReady() {
    if (readyEventsToIgnore > 0) {
      readyEventsToIgnore -= 1;
      return;
    }
    if (!deps.activeFile.value || !wave) return;
    loadedDuration.value = wave.getDuration();
    isReady.value = true;
    if (playPending.value) {
      playPending.value = false;
      startPlayback();
    }
  }
  function onFinish() {
    if (!wave || !wave.mediaEnded()) return;
    if (loopEnabled.value) {
      wave.seekTo(0);
      startPlayback();
    } else if (playThroughEnabled.value) {
      mediaPlaying.value = false;
      if (!stepPending.value) advance();
    } else {
      mediaPlaying.value = false;
    }
  }

  // ---- Transport ----
  function togglePlay() {
    if (isUnavailable.value) return;
    if (!isReady.value) {
      playPending.value = !playPending.value;
      return;
    }
    const toggled = wave?.playPause();
    if (toggled && typeof (toggled as Promise<unknown>).catch === 'function') {
      (toggled as Promise<unknown>).catch(() => (mediaPlaying.value = false));
    }
  }
  function play() {
    if (isUnavailable.value) return;
    if (isReady.value) startPlayback();
    else playPending.value = true;
  }
  function skipToStart() {
    if (!deps.activeFile.value) return;
    wave?.seekTo(0);
    currentTime.value = 0;
  }
  function stop() {
    if (!deps.activeFile.value) return;
    playPending.value = false;
    wave?.stop();
    mediaPlaying.value = false;
    currentTime.value = 0;
  }
  function toggleLoop() {
    loopEnabled.value = !loopEnabled.value;
    if (loopEnabled.value) playThroughEnabled.value = false;
  }
  function togglePlayThrough() {
    playThroughEnabled.value = !playThroughEnabled.value;
    if (playThroughEnabled.value) loopEnabled.value = false;
  }
  function setVolume(v: number) {
    volume.value = v;
    wave?.setVolume(v);
  }

  /** Connects the library once it exists and starts following the active file. */
  function attach(surface: WaveSurface) {
    wave = surface;
    previousRecord = deps.activeFile.value;
    return watch([deps.activeFile, () => deps.activeFile.value?.isMissing], onActiveChange);
  }

  function detach() {
    loadGeneration += 1;
    wave = null;
  }

  return {
    channelCount,
    mediaPlaying,
    isReady,
    isUnavailable,
    playPending,
    loopEnabled,
    playThroughEnabled,
    stepPending,
    currentTime,
    loadedDuration,
    volume,
    isPlaying,
    attach,
    detach,
    events: { onPlay, onPause, onTime, onReady, onFinish },
    togglePlay,
    play,
    skipToStart,
    stop,
    step,
    advance,
    toggleLoop,
    togglePlayThrough,
    setVolume,
  };
}
