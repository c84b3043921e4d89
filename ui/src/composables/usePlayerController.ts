// The waveform player's state machine, apart from its drawing: loading the
// active file in three waits (existence check, header, audio) under the
// latest-answer guard so the newest selection wins, autoplay, the transport,
// loop and play-through, and the library's events. The waveform library and the
// commands come in as parameters so the rules can be driven in tests.
//
// The three waits overlap, and the sound does not wait for the other two:
// the audio is asked for first (its bytes are often here already, fetched
// while a neighbouring row played) and plays as soon as the media element has
// them. The existence check and the header answer meanwhile; a file found
// gone, a failed command, or a waveform that does not decode still stops
// playback and reports the file as unavailable, as a failure before playback
// would.
import { computed, ref, watch, type Ref } from 'vue';
import type { AudioMeta, FileDto } from '../api/records';
import { baseName } from '../lib/paths';
import { readableName } from '../lib/readableName';
import { startsWhenReady } from '../lib/player';
import { latestAnswer } from '../lib/latestAnswer';

/**
 * What a load hands back once the media can play: `decoded` settles when the
 * waveform is drawn, or rejects when the file turns out not to decode.
 */
export type WaveLoad = void | { decoded: Promise<void> };

/** A file the player may move to next: its asset URL and its size on disk, when known. */
export interface NearbyFile {
  url: string;
  size: number | null;
}

/** The operations of the waveform library the player uses. */
export interface WaveSurface {
  /**
   * Starts downloading the audio of `url` ahead of `load`; may answer true
   * once the media element holds those bytes and can be played (at once,
   * when they were fetched ahead).
   */
  prefetch?(url: string): Promise<boolean> | boolean | void;
  /** Drops a download that `load` will not need. */
  cancelPrefetch?(): void;
  /** Keeps the bytes of `current` and fetches those of `around` ahead, within the surface's bounds. */
  keepNear?(current: string, around: NearbyFile[]): void;
  /** Drops any bytes kept for `url`. */
  forget?(url: string): void;
  /** Whether the media element stands paused (not playing, nor about to). */
  paused?(): boolean;
  /** Settles once the media element has started (or given up on) what it was last asked to play. */
  settled?(): Promise<void>;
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
  /** The listed row at `index`, for fetching the neighbours of the playing file ahead. */
  rowAt?: (index: number) => FileDto | undefined;
}

// The rows fetched ahead around the active one, nearest and most likely first
// (the arrow down is the common move).
const NEARBY_STEPS = [1, -1, 2];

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
  // The current file's media element holds its bytes, though the checks have
  // not answered yet; and a play pending for it has already started.
  let mediaHeld = false;
  let soundingEarly = false;
  const loads = latestAnswer();
  let readyEventsToIgnore = 0;
  // A row handed over by the arrow key before it is selected (`cue`): its
  // load runs while the selection waits for its sound.
  let cued: { record: FileDto; shown: (() => void) | null } | null = null;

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

  function nearby(url: string) {
    if (!wave?.keepNear || !deps.rowAt) return;
    const index = deps.activeIndex.value;
    const around: NearbyFile[] = [];
    if (index >= 0) {
      for (const step of NEARBY_STEPS) {
        const row = deps.rowAt(index + step);
        if (!row || row.isMissing) continue;
        const rowUrl = deps.fileUrl(row.path);
        if (rowUrl) around.push({ url: rowUrl, size: row.fileSize });
      }
    }
    wave.keepNear(url, around);
  }

  /**
   * `listedDuration` is the length the list already knows, shown at once so
   * the clock reads 0 of the new file from the first frame; the header's
   * answer replaces it.
   */
  async function load(
    path: string,
    startWhenReady: boolean,
    listedDuration: number | null = null,
    cue: typeof cued = null,
  ) {
    wave?.pause();
    const current = loads.next();
    // The cued row's selection is made once its sound starts, and before
    // anything is reported about it, so a report finds it selected.
    const show = () => {
      if (!cue || cued !== cue || !cue.shown) return;
      const shown = cue.shown;
      cue.shown = null;
      shown();
    };
    clockLive = false;
    soundingEarly = false;
    waveDrawn.value = false;
    isReady.value = false;
    isUnavailable.value = false;
    mediaPlaying.value = false;
    currentTime.value = 0;
    loadedDuration.value = listedDuration !== null && Number.isFinite(listedDuration) && listedDuration > 0 ? listedDuration : 0;
    playPending.value = startWhenReady;
    const name = readableName(baseName(path.replace(/\\/g, '/')));
    // Whatever already sounds stops; the file is unavailable.
    const giveUp = () => {
      show();
      if (soundingEarly && wave) wave.stop();
      soundingEarly = false;
      mediaPlaying.value = false;
      isReady.value = false;
      waveDrawn.value = false;
      unavailable();
    };
    const failed = () => {
      if (!current()) return;
      if (wave) wave.stop();
      giveUp();
      deps.showError(`Could not load ${name}`);
    };
    const url = deps.fileUrl(path);
    const prepared = url ? wave?.prefetch?.(url) : undefined;
    mediaHeld = false;
    // The sound starts as soon as the media element holds the bytes, before
    // the checks answer; they can still stop it (below).
    const held = (yes: boolean) => {
      if (!yes || !current() || isUnavailable.value || isReady.value) return;
      mediaHeld = true;
      clockLive = true;
      if (playPending.value) startEarly();
    };
    if (prepared === true) held(true);
    else if (prepared) prepared.then(held, () => {});
    if (cue) {
      if (playPending.value && wave?.settled) void wave.settled().then(show);
      else show();
    }
    // A file whose bytes were here is already starting: its checks wait
    // until it sounds, so their requests do not hold the media back.
    if (prepared === true && playPending.value && wave?.settled) {
      await wave.settled();
      if (!current()) return;
    }
    const header = deps.meta(path);
    header.catch(() => {});
    try {
      const found = await deps.exists(path);
      if (!current()) return;
      if (!found) {
        wave?.cancelPrefetch?.();
        giveUp();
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
        // Already sounding: the checks only confirm it. An early start that
        // the media element dropped (its source was replaced meanwhile) is
        // made again.
        if (!soundingEarly || wave?.paused?.() === true) startPlayback();
      }
      soundingEarly = false;
      // The rows around this one are fetched once this file has its bytes,
      // so they never compete with it.
      if (url) nearby(url);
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
      giveUp();
      deps.showError(`Could not load ${name}`);
    }
  }

  function startEarly() {
    soundingEarly = true;
    startPlayback();
  }

  function reset() {
    stepPending.value = false;
    cued = null;
    mediaHeld = false;
    soundingEarly = false;
    loads.drop();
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
    const wasCued = cued;
    cued = null;
    // The cued row became the active file: its load is already under way.
    if (wasCued && record === wasCued.record && !record.isMissing) {
      previousRecord = record;
      return;
    }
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

  /**
   * Starts the row the arrow key is about to select, before the selection
   * is made: under autoplay, a row other than the player's own and not
   * missing. `shown` is called once its sound has started (or a bounded wait
   * ran out), or before a failure is reported; the caller then selects it.
   * False when the row is left to the selection.
   */
  function cue(record: FileDto, shown: () => void): boolean {
    if (!wave || record === previousRecord || record.isMissing || !deps.autoplay()) return false;
    const mine = { record, shown };
    cued = mine;
    previousRecord = record;
    void load(record.path, true, record.duration, mine);
    return true;
  }

  /** The cued row was not selected after all: the player goes back to the active file, paused. */
  function uncue() {
    if (!cued) return;
    cued = null;
    const record = deps.activeFile.value;
    previousRecord = record;
    if (record && !record.isMissing) void load(record.path, false, record.duration);
    else {
      reset();
      if (record) isUnavailable.value = true;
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
      if (!playPending.value && soundingEarly) {
        soundingEarly = false;
        wave?.pause();
      } else if (playPending.value && mediaHeld && !soundingEarly) startEarly();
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
    else {
      playPending.value = true;
      if (mediaHeld && !soundingEarly) startEarly();
    }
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
    // Synchronous, so a file fetched ahead starts inside the key press's own
    // handler, before the list and the inspector redraw for the new row.
    return watch([deps.activeFile, () => deps.activeFile.value?.isMissing], onActiveChange, { flush: 'sync' });
  }

  function detach() {
    loads.drop();
    cued = null;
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
    cue,
    uncue,
    skipToStart,
    stop,
    step,
    advance,
    toggleLoop,
    togglePlayThrough,
    setVolume,
  };
}
