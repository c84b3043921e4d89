// The waveform player's state machine, apart from its drawing: loading the
// active file in three waits (existence check, header, audio) under a load
// generation so the newest selection wins, autoplay, the transport, loop and
// play-through, and the library's events. The waveform library and the
// commands come in as parameters so the rules can be driven in tests.
//
// The three waits overlap: the audio's download starts with the existence
// check and the header, and playback starts once the media element has the
// bytes; the waveform's decoding finishes afterwards, and a decode failure
// then still stops playback and reports the file as unavailable.
import { computed, ref, watch, type Ref } from 'vue';
import type { AudioMeta, FileDto } from '../api/records';
import { baseName } from '../lib/paths';
import { readableName } from '../lib/readableName';
import { startsWhenReady } from '../lib/player';

/**
 * What a load hands back once the media can play: `decoded` settles when the
 * waveform is drawn, or rejects when the file turns out not to decode.
 */
export type WaveLoad = void | { decoded: Promise<void> };

/** The operations of the waveform library the player uses. */
export interface WaveSurface {
  /** Starts downloading the audio of `url` ahead of `load`. */
  prefetch?(url: string): void;
  /** Drops a download that `load` will not need. */
  cancelPrefetch?(): void;
  /** `duration` is the header's, so the media need not be probed for it. */
  load(url: string, duration?: number): Promise<WaveLoad | unknown>;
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
  /** The current file's waveform is drawn; until then the view shows nothing. */
  const waveDrawn = ref(false);
  // Positions are taken only from the current file's media, so the previous
  // file's clock never shows beside the next one's length.
  let clockLive = false;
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

  /**
   * `listedDuration` is the length the list already knows, shown at once so
   * the clock reads 0 of the new file from the first frame; the header's
   * answer replaces it.
   */
  async function load(path: string, startWhenReady: boolean, listedDuration: number | null = null) {
    wave?.pause();
    const generation = ++loadGeneration;
    clockLive = false;
    waveDrawn.value = false;
    isReady.value = false;
    isUnavailable.value = false;
    mediaPlaying.value = false;
    currentTime.value = 0;
    loadedDuration.value = listedDuration !== null && Number.isFinite(listedDuration) && listedDuration > 0 ? listedDuration : 0;
    playPending.value = startWhenReady;
    const name = readableName(baseName(path.replace(/\\/g, '/')));
    const current = () => generation === loadGeneration;
    const failed = () => {
      if (!current()) return;
      if (wave) wave.stop();
      mediaPlaying.value = false;
      isReady.value = false;
      waveDrawn.value = false;
      unavailable();
      deps.showError(`Could not load ${name}`);
    };
    const url = deps.fileUrl(path);
    if (url) wave?.prefetch?.(url);
    const header = deps.meta(path);
    header.catch(() => {});
    try {
      const found = await deps.exists(path);
      if (!current()) return;
      if (!found) {
        wave?.cancelPrefetch?.();
        unavailable();
        deps.markMissing(path);
        deps.showError(`File not found: ${name}`);
        return;
      }
      const facts = await header;
      if (!current()) return;
      loadedDuration.value = facts.duration;
      channelCount.value = facts.channels;
      deps.onChannels(facts.channels);
      const loaded = (await wave?.load(url, facts.duration)) as WaveLoad | undefined;
      if (!current()) return;
      clockLive = true;
      isReady.value = true;
      if (playPending.value) {
        playPending.value = false;
        startPlayback();
      }
      if (loaded && loaded.decoded) {
        loaded.decoded.then(() => {
          if (!current() || !wave) return;
          waveDrawn.value = true;
          // From here on the length is the decoded audio's own.
          const decodedLength = wave.getDuration();
          if (Number.isFinite(decodedLength) && decodedLength > 0) loadedDuration.value = decodedLength;
        }, failed);
      } else {
        waveDrawn.value = true;
      }
    } catch {
      if (!current()) return;
      wave?.cancelPrefetch?.();
      unavailable();
      deps.showError(`Could not load ${name}`);
    }
  }

  function reset() {
    stepPending.value = false;
    loadGeneration += 1;
    clockLive = false;
    waveDrawn.value = false;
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
      void load(record.path, startsWhenReady(same, deps.autoplay(), stepped), record.duration);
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
    if (!clockLive) return;
    currentTime.value = position;
  }
  function onReady() {
    if (readyEventsToIgnore > 0) {
      readyEventsToIgnore -= 1;
      return;
    }
    if (!deps.activeFile.value || !wave) return;
    clockLive = true;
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
    waveDrawn,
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
