import { describe, expect, it, vi } from 'vitest';
import { nextTick, ref } from 'vue';
import type { AudioMeta, FileDto } from '../api/records';
import { channelHeight, formatPlayerTime, readPanelHeight, startsWhenReady } from '../lib/player';
import { deferred, type Deferred } from '../testing/deferred';
import { fileRow } from '../testing/fileRow';
import { usePlayerController, type PlayerDeps, type WaveSurface } from './usePlayerController';

function fakeWave(): WaveSurface & { loaded: string[]; plays: number; ended: boolean } {
  const w = {
    loaded: [] as string[],
    plays: 0,
    ended: false,
    load: vi.fn(async (url: string) => void w.loaded.push(url)),
    empty: vi.fn(),
    play: vi.fn(() => void (w.plays += 1)),
    pause: vi.fn(),
    playPause: vi.fn(),
    stop: vi.fn(),
    seekTo: vi.fn(),
    setVolume: vi.fn(),
    getDuration: () => 3,
    mediaEnded: () => w.ended,
    setChannelHeight: vi.fn(),
  };
  return w;
}

const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
  await nextTick();
};

// A controller over a list the test selects in, attached to `surface`: the
// header and existence checks wait in `meta` and `exists` until the test
// answers them (noted in `log` when one is given); `exists` in `opts`
// replaces the existence check.
function controllerOn(
  surface: WaveSurface,
  opts: { autoplay: boolean; rows: FileDto[]; log?: string[]; exists?: PlayerDeps['exists'] },
) {
  const rows = ref<FileDto[]>(opts.rows);
  const activeFile = ref<FileDto | null>(null);
  const activeIndex = ref(-1);
  const errors: string[] = [];
  const missing: string[] = [];
  const exists = new Map<string, Deferred<boolean>>();
  const meta = new Map<string, Deferred<AudioMeta>>();
  const select = (i: number) => {
    activeFile.value = rows.value[i] ?? null;
    activeIndex.value = activeFile.value ? i : -1;
  };
  const held = <T>(calls: Map<string, Deferred<T>>, name: string) => (p: string) => {
    opts.log?.push(`${name} ${p}`);
    const d = deferred<T>();
    calls.set(p, d);
    return d.promise;
  };
  const player = usePlayerController({
    activeFile,
    activeIndex,
    rowCount: () => rows.value.length,
    navigateBy: (step) => select(Math.min(Math.max(activeIndex.value + step, 0), rows.value.length - 1)),
    selectFile: select,
    markMissing: (p) => missing.push(p),
    autoplay: () => opts.autoplay,
    exists: opts.exists ?? held(exists, 'exists'),
    meta: held(meta, 'meta'),
    fileUrl: (p) => `asset:${p}`,
    showError: (t) => errors.push(t),
    onStep: () => {},
    onChannels: () => {},
    rowAt: (i) => rows.value[i],
  });
  player.attach(surface);
  return { player, select, activeFile, rows, errors, missing, exists, meta };
}

const threeRows = () => [fileRow(1), fileRow(2), fileRow(3)];

function setup(opts: { autoplay?: boolean; rows?: FileDto[] } = {}) {
  const existsAnswers = new Map<string, boolean | Error>();
  const wave = fakeWave();
  const c = controllerOn(wave, {
    autoplay: opts.autoplay ?? false,
    rows: opts.rows ?? threeRows(),
    exists: async (p) => {
      const a = existsAnswers.get(p) ?? true;
      if (a instanceof Error) throw a;
      return a;
    },
  });
  return { ...c, wave, metaCalls: c.meta, existsAnswers };
}

describe('the autoplay decision', () => {
  it.each([
    ['a user selection with autoplay off stays paused', false, false, false, false],
    ['a user selection with autoplay on plays', false, true, false, true],
    ["the player's own step plays even with autoplay off", false, false, true, true],
    ['the same record again (missing flag cleared) stays paused', true, true, true, false],
  ])('%s', (_name, same, autoplay, stepped, starts) => {
    expect(startsWhenReady(same, autoplay, stepped)).toBe(starts);
  });
});

describe('loading the active file', () => {
  it('ignores a late header answer for an earlier file', async () => {
    const t = setup({ autoplay: true });
    t.select(0);
    await flush();
    t.select(1);
    await flush();
    t.metaCalls.get('/lib/f2.wav')!.resolve({ channels: 1, duration: 2 });
    await flush();
    expect(t.wave.loaded).toEqual(['asset:/lib/f2.wav']);
    t.metaCalls.get('/lib/f1.wav')!.resolve({ channels: 2, duration: 9 });
    await flush();
    expect(t.wave.loaded).toEqual(['asset:/lib/f2.wav']);
    expect(t.player.loadedDuration.value).toBe(2);
    expect(t.player.channelCount.value).toBe(1);
    expect(t.player.isReady.value).toBe(true);
    expect(t.wave.plays).toBe(1);
  });

  it('shows nothing for a failure of an abandoned load', async () => {
    const t = setup();
    t.select(0);
    await flush();
    t.select(1);
    await flush();
    t.metaCalls.get('/lib/f1.wav')!.reject(new Error('broken'));
    await flush();
    expect(t.errors).toEqual([]);
    expect(t.player.isUnavailable.value).toBe(false);
  });

  it('reports a file gone from disk by its name and marks it missing', async () => {
    const t = setup();
    t.existsAnswers.set('/lib/f1.wav', false);
    t.select(0);
    await flush();
    expect(t.errors).toEqual(['File not found: f1.wav']);
    expect(t.missing).toEqual(['/lib/f1.wav']);
    expect(t.player.isUnavailable.value).toBe(true);
  });

  it('reports a load that fails with the name only', async () => {
    const t = setup();
    t.select(2);
    await flush();
    t.metaCalls.get('/lib/f3.wav')!.reject('некорректный WAV');
    await flush();
    expect(t.errors).toEqual(['Could not load f3.wav']);
  });

  it('Space during a load decides whether the file starts', async () => {
    const t = setup();
    t.select(0);
    await flush();
    t.player.togglePlay();
    t.player.togglePlay();
    t.metaCalls.get('/lib/f1.wav')!.resolve({ channels: 2, duration: 1 });
    await flush();
    expect(t.wave.plays).toBe(0);
    t.select(1);
    await flush();
    t.player.togglePlay();
    t.metaCalls.get('/lib/f2.wav')!.resolve({ channels: 2, duration: 1 });
    await flush();
    expect(t.wave.plays).toBe(1);
  });
});

describe('the end of a file', () => {
  async function ready(t: ReturnType<typeof setup>, index: number) {
    t.select(index);
    await flush();
    t.metaCalls.get(`/lib/f${index + 1}.wav`)?.resolve({ channels: 2, duration: 1 });
    await flush();
  }

  it('loops: seeks to the start and plays again', async () => {
    const t = setup();
    await ready(t, 0);
    t.player.toggleLoop();
    t.wave.ended = true;
    t.player.events.onFinish();
    expect(t.wave.seekTo).toHaveBeenCalledWith(0);
    expect(t.wave.plays).toBe(1);
  });

  it('plays through to the next row once, even when the end is signalled twice', async () => {
    const t = setup();
    await ready(t, 0);
    t.player.togglePlayThrough();
    t.wave.ended = true;
    t.player.events.onFinish();
    t.player.events.onFinish();
    expect(t.activeFile.value?.id).toBe(2);
    await flush();
    t.metaCalls.get('/lib/f2.wav')!.resolve({ channels: 2, duration: 1 });
    await flush();
    expect(t.wave.plays).toBe(1);
  });

  it('stops after the last row and ignores an end that is not one', async () => {
    const t = setup();
    await ready(t, 2);
    t.player.togglePlayThrough();
    t.wave.ended = false;
    t.player.events.onFinish();
    t.wave.ended = true;
    t.player.events.onFinish();
    expect(t.activeFile.value?.id).toBe(3);
  });

  it('switching loop on switches play-through off and back', () => {
    const t = setup();
    t.player.togglePlayThrough();
    t.player.toggleLoop();
    expect([t.player.loopEnabled.value, t.player.playThroughEnabled.value]).toEqual([true, false]);
    t.player.togglePlayThrough();
    expect([t.player.loopEnabled.value, t.player.playThroughEnabled.value]).toEqual([false, true]);
  });
});

describe('panel and time arithmetic', () => {
  it.each([
    ['absent', null, 232],
    ['a whole number', '300', 300],
    ['the smallest', '80', 80],
    ['the largest', '600', 600],
    ['text', 'tall', 232],
    ['a fraction', '200.5', 232],
    ['below the range', '12', 232],
    ['far above the range', '99999', 232],
    ['empty', '', 232],
    ['NaN', 'NaN', 232],
  ])('a stored height that is %s', (_name, text, height) => {
    expect(readPanelHeight(text)).toBe(height);
  });

  it.each([
    [232, 2, 93],
    [232, 1, 186],
    [80, 2, 17],
    [80, 4, 12],
  ])('panel %i px with %i channels draws %i px per channel', (panel, channels, height) => {
    expect(channelHeight(panel, channels)).toBe(height);
  });

  it.each([
    [0, '00:00.00'],
    [75.5, '01:15.50'],
    [3600, '60:00.00'],
    [6000.29, '100:00.29'],
  ])('%f s reads %s', (t, text) => {
    expect(formatPlayerTime(t)).toBe(text);
  });
});

describe('audition: the download overlaps the checks, the clock and waveform never mix two files', () => {
  // A surface that records the order of events and lets the test decide when
  // the media can play and when the waveform's decoding ends.
  function auditionSetup(opts: { autoplay?: boolean } = {}) {
    const log: string[] = [];
    const decodes = new Map<string, Deferred<void>>();
    const loads = new Map<string, Deferred<void>>();
    const wave = fakeWave();
    const surface: WaveSurface = {
      ...wave,
      prefetch: (url) => void log.push(`prefetch ${url}`),
      cancelPrefetch: () => void log.push('cancel'),
      load: async (url: string, duration?: number) => {
        log.push(`load ${url} ${duration}`);
        const media = deferred<void>();
        loads.set(url, media);
        await media.promise;
        const decoded = deferred<void>();
        decodes.set(url, decoded);
        return { decoded: decoded.promise };
      },
      play: () => void log.push('play'),
      stop: () => void log.push('stop'),
    };
    const { player, select, errors, exists, meta } = controllerOn(surface, {
      autoplay: opts.autoplay ?? true,
      rows: [fileRow(1, { duration: 1 }), fileRow(2, { duration: 6 })],
      log,
    });
    // Answers both commands for file i and lets its media play.
    const answer = async (i: number, duration: number) => {
      const p = `/lib/f${i + 1}.wav`;
      exists.get(p)!.resolve(true);
      meta.get(p)!.resolve({ channels: 2, duration });
      await flush();
      loads.get(`asset:${p}`)!.resolve();
      await flush();
    };
    return { player, log, decodes, select, errors, answer, exists, meta };
  }

  it('asks for the audio, the existence and the header at once, and plays before the waveform is decoded', async () => {
    const t = auditionSetup();
    t.select(0);
    await flush();
    expect(t.log).toEqual(['prefetch asset:/lib/f1.wav', 'meta /lib/f1.wav', 'exists /lib/f1.wav']);
    await t.answer(0, 1);
    expect(t.log.slice(3)).toEqual(['load asset:/lib/f1.wav 1', 'play']);
    expect(t.player.isReady.value).toBe(true);
    expect(t.player.waveDrawn.value).toBe(false);
    t.decodes.get('asset:/lib/f1.wav')!.resolve();
    await flush();
    expect(t.player.waveDrawn.value).toBe(true);
    expect(t.errors).toEqual([]);
  });

  it('shows 0 of the new length at once and ignores the previous file\'s clock', async () => {
    const t = auditionSetup();
    t.select(0);
    await flush();
    await t.answer(0, 1);
    t.player.events.onTime(0.73);
    expect(t.player.currentTime.value).toBe(0.73);
    t.select(1);
    await nextTick();
    expect([t.player.currentTime.value, t.player.loadedDuration.value]).toEqual([0, 6]);
    // The old media's timer still ticks until its pause lands.
    t.player.events.onTime(0.75);
    expect(t.player.currentTime.value).toBe(0);
    await flush();
    await t.answer(1, 6);
    t.player.events.onTime(0.01);
    expect([t.player.currentTime.value, t.player.loadedDuration.value]).toEqual([0.01, 6]);
  });

  it('stops playback and reports "Could not load {name}" when the decode fails after playback started', async () => {
    const t = auditionSetup();
    t.select(1);
    await flush();
    await t.answer(1, 6);
    t.player.events.onPlay();
    t.decodes.get('asset:/lib/f2.wav')!.reject(new Error('the data chunk is shorter than its declared length'));
    await flush();
    expect(t.log.slice(-2)).toEqual(['play', 'stop']);
    expect(t.player.mediaPlaying.value).toBe(false);
    expect(t.player.isUnavailable.value).toBe(true);
    expect(t.player.waveDrawn.value).toBe(false);
    expect(t.errors).toEqual(['Could not load f2.wav']);
  });

  it('a decode failure of a file the user already left shows nothing', async () => {
    const t = auditionSetup();
    t.select(0);
    await flush();
    await t.answer(0, 1);
    t.select(1);
    await flush();
    t.decodes.get('asset:/lib/f1.wav')!.reject(new Error('broken'));
    await flush();
    expect(t.errors).toEqual([]);
    expect(t.player.isUnavailable.value).toBe(false);
    expect(t.log).not.toContain('stop');
  });

  it('drops the download of a file that is gone, and the emptied player draws nothing', async () => {
    const t = auditionSetup();
    t.select(0);
    await flush();
    t.exists.get('/lib/f1.wav')!.resolve(false);
    await flush();
    expect(t.log).toContain('cancel');
    expect(t.errors).toEqual(['File not found: f1.wav']);
    t.select(1);
    await flush();
    await t.answer(1, 6);
    t.decodes.get('asset:/lib/f2.wav')!.resolve();
    await flush();
    expect(t.player.waveDrawn.value).toBe(true);
    t.select(5); // nothing there: the player empties
    await flush();
    expect(t.player.waveDrawn.value).toBe(false);
    expect([t.player.currentTime.value, t.player.loadedDuration.value]).toEqual([0, 0]);
  });
});

describe('instant audition: the sound starts before the checks answer, and they can still stop it', () => {
  // A surface whose media element takes the bytes when the test says so
  // (`hold`), before or after the existence check and the header answer.
  function earlySetup(opts: { autoplay?: boolean; rows?: FileDto[] } = {}) {
    const log: string[] = [];
    const held = new Map<string, Deferred<boolean>>();
    const decodes = new Map<string, Deferred<void>>();
    const nearby: string[][] = [];
    const wave = fakeWave();
    const surface: WaveSurface = {
      ...wave,
      prefetch: (url) => {
        log.push(`prefetch ${url}`);
        const d = deferred<boolean>();
        held.set(url, d);
        return d.promise;
      },
      cancelPrefetch: () => void log.push('cancel'),
      keepNear: (current, around) => void nearby.push([current, ...around.map((f) => `${f.url} ${f.size}`)]),
      load: async (url: string) => {
        log.push(`load ${url}`);
        const decoded = deferred<void>();
        decodes.set(url, decoded);
        return { decoded: decoded.promise };
      },
      play: () => void log.push('play'),
      pause: () => void log.push('pause'),
      stop: () => void log.push('stop'),
    };
    const { player, select, errors, missing, exists, meta } = controllerOn(surface, {
      autoplay: opts.autoplay ?? true,
      rows: opts.rows ?? threeRows(),
    });
    const hold = async (i: number) => {
      held.get(`asset:/lib/f${i + 1}.wav`)!.resolve(true);
      await flush();
    };
    const check = async (i: number, answer: { there?: boolean; meta?: AudioMeta | Error } = {}) => {
      const p = `/lib/f${i + 1}.wav`;
      exists.get(p)!.resolve(answer.there ?? true);
      await flush();
      const m = answer.meta ?? { channels: 2, duration: 1 };
      if (m instanceof Error) meta.get(p)!.reject(m);
      else meta.get(p)!.resolve(m);
      await flush();
    };
    const plays = () => log.filter((l) => l === 'play').length;
    return { player, log, select, hold, check, plays, errors, missing, decodes, nearby, surface, asked: () => [...exists.keys()] };
  }

  it('plays as soon as the media element holds the bytes; the checks then confirm without a second start', async () => {
    const t = earlySetup();
    t.select(0);
    await flush();
    await t.hold(0);
    expect(t.plays()).toBe(1);
    expect(t.player.isPlaying.value).toBe(true);
    expect(t.player.isReady.value).toBe(false);
    await t.check(0);
    expect(t.plays()).toBe(1);
    expect(t.player.isReady.value).toBe(true);
    expect(t.player.playPending.value).toBe(false);
    expect(t.errors).toEqual([]);
  });

  it('bytes already here start the sound in the same turn, and the checks are asked only once it sounds', async () => {
    const t = earlySetup();
    const settled = deferred<void>();
    t.surface.prefetch = (url) => {
      t.log.push(`prefetch ${url}`);
      return true;
    };
    t.surface.settled = () => settled.promise;
    t.select(1);
    // Synchronously, inside the selection itself.
    expect(t.plays()).toBe(1);
    await flush();
    expect(t.asked()).toEqual([]);
    settled.resolve();
    await flush();
    expect(t.asked()).toEqual(['/lib/f2.wav']);
    await t.check(1);
    expect(t.plays()).toBe(1);
    expect(t.player.isReady.value).toBe(true);
  });

  it('an early start the media element dropped is made again once the checks pass', async () => {
    const t = earlySetup();
    let paused = false;
    t.surface.paused = () => paused;
    t.select(0);
    await flush();
    await t.hold(0);
    expect(t.plays()).toBe(1);
    // The source was replaced under the starting play, which gave up.
    paused = true;
    await t.check(0);
    expect(t.plays()).toBe(2);
  });

  it.each([
    ['the file is gone from disk', { there: false }, 'File not found: f2.wav', ['/lib/f2.wav']],
    ['the header cannot be read', { meta: new Error('not a WAV file') }, 'Could not load f2.wav', []],
  ] as const)('%s after the sound started: it stops, reports and marks the file unavailable', async (_name, answer, message, missing) => {
    const t = earlySetup();
    t.select(1);
    await flush();
    await t.hold(1);
    t.player.events.onPlay();
    await t.check(1, answer);
    expect(t.log.slice(t.log.indexOf('play'))).toEqual(['play', 'cancel', 'stop']);
    expect(t.player.mediaPlaying.value).toBe(false);
    expect(t.player.isPlaying.value).toBe(false);
    expect(t.player.isUnavailable.value).toBe(true);
    expect(t.errors).toEqual([message]);
    expect(t.missing).toEqual(missing);
    expect(t.log).not.toContain('load asset:/lib/f2.wav');
  });

  it('a decode failure after the checks stops the early sound and reports "Could not load {name}"', async () => {
    const t = earlySetup();
    t.select(0);
    await flush();
    await t.hold(0);
    await t.check(0);
    t.decodes.get('asset:/lib/f1.wav')!.reject(new Error('the data chunk is shorter than its declared length'));
    await flush();
    expect(t.log[t.log.length - 1]).toBe('stop');
    expect([t.player.isUnavailable.value, t.player.isPlaying.value]).toEqual([true, false]);
    expect(t.errors).toEqual(['Could not load f1.wav']);
  });

  it('bytes that arrive for a file the user already left never sound', async () => {
    const t = earlySetup();
    t.select(0);
    await flush();
    t.select(1);
    await flush();
    await t.hold(0);
    expect(t.plays()).toBe(0);
    await t.hold(1);
    expect(t.plays()).toBe(1);
    // The first file's answers come late and change nothing.
    await t.check(0, { there: false });
    expect([t.errors, t.missing]).toEqual([[], []]);
    expect(t.player.isUnavailable.value).toBe(false);
  });

  it('without autoplay the held file waits; Space starts it at once and a second press pauses it for good', async () => {
    const t = earlySetup({ autoplay: false });
    t.select(0);
    await flush();
    await t.hold(0);
    expect(t.plays()).toBe(0);
    t.player.togglePlay();
    expect(t.plays()).toBe(1);
    t.player.togglePlay();
    expect(t.log[t.log.length - 1]).toBe('pause');
    await t.check(0);
    expect(t.plays()).toBe(1);
    expect([t.player.isReady.value, t.player.isPlaying.value]).toEqual([true, false]);
  });

  it('once the file passes its checks, keeps its bytes and fetches the rows next to it, never missing ones', async () => {
    const rows = [fileRow(1), fileRow(2, { fileSize: 2000 }), fileRow(3, { isMissing: true }), fileRow(4, { fileSize: null })];
    const t = earlySetup({ rows });
    t.select(1);
    await flush();
    await t.hold(1);
    expect(t.nearby).toEqual([]);
    await t.check(1);
    expect(t.nearby).toEqual([['asset:/lib/f2.wav', 'asset:/lib/f1.wav 100', 'asset:/lib/f4.wav null']]);
  });
});

describe('a row cued by the arrow key before it is selected', () => {
  // A surface whose media element takes every file at once and says it
  // sounds when the test resolves `settled`.
  function cueSetup(opts: { autoplay?: boolean; exists?: PlayerDeps['exists'] } = {}) {
    const log: string[] = [];
    const settled: Deferred<void>[] = [];
    const wave = fakeWave();
    const surface: WaveSurface = {
      ...wave,
      prefetch: (url) => {
        log.push(`prefetch ${url}`);
        return true;
      },
      settled: () => {
        const d = deferred<void>();
        settled.push(d);
        return d.promise;
      },
      load: async (url: string) => void log.push(`load ${url}`),
      play: () => void log.push('play'),
      pause: () => {},
      stop: () => void log.push('stop'),
    };
    const c = controllerOn(surface, { autoplay: opts.autoplay ?? true, rows: threeRows(), log, exists: opts.exists ?? (async () => true) });
    return { ...c, log, settled };
  }

  it('starts in the same turn, is shown once it sounds, and its selection loads nothing again', async () => {
    const t = cueSetup();
    const shown: number[] = [];
    expect(t.player.cue(t.rows.value[1], () => shown.push(2))).toBe(true);
    expect(t.log).toEqual(['prefetch asset:/lib/f2.wav', 'play']);
    await flush();
    expect(shown).toEqual([]);
    t.settled.forEach((d) => d.resolve());
    await flush();
    expect(shown).toEqual([2]);
    t.select(1);
    await flush();
    t.meta.get('/lib/f2.wav')!.resolve({ channels: 1, duration: 1 });
    await flush();
    expect(t.log.filter((l) => l.startsWith('prefetch'))).toEqual(['prefetch asset:/lib/f2.wav']);
    expect(t.log.filter((l) => l === 'play')).toHaveLength(1);
    expect(t.player.isReady.value).toBe(true);
  });

  it('a cued file found gone is shown (selected) before it is reported and marked missing', async () => {
    const t = cueSetup({ exists: async () => false });
    t.player.cue(t.rows.value[2], () => t.missing.push('shown'));
    t.settled.forEach((d) => d.resolve());
    await flush();
    expect(t.missing).toEqual(['shown', '/lib/f3.wav']);
    expect(t.errors).toEqual(['File not found: f3.wav']);
    expect(t.player.isUnavailable.value).toBe(true);
  });

  it('is left to the selection without autoplay, for the row it already has, and for a missing row', () => {
    const off = cueSetup({ autoplay: false });
    expect(off.player.cue(off.rows.value[0], () => {})).toBe(false);
    const t = cueSetup();
    t.select(0);
    expect(t.player.cue(t.rows.value[0], () => {})).toBe(false);
    t.rows.value[1].isMissing = true;
    expect(t.player.cue(t.rows.value[1], () => {})).toBe(false);
  });

  it('uncued, the player goes back to the active file, paused', async () => {
    const t = cueSetup();
    t.select(0);
    await flush();
    t.player.cue(t.rows.value[1], () => {});
    t.player.uncue();
    await flush();
    expect(t.log.filter((l) => l.startsWith('prefetch'))).toEqual(['prefetch asset:/lib/f1.wav', 'prefetch asset:/lib/f2.wav', 'prefetch asset:/lib/f1.wav']);
    expect(t.player.playPending.value).toBe(false);
  });
});
