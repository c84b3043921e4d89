import { afterEach, describe, expect, it, vi } from 'vitest';
import type WaveSurfer from 'wavesurfer.js';
import type { WavPeaks } from '../../lib/wavPeaks';
import { deferred } from '../../testing/deferred';
import { computed, ref } from 'vue';
import type { FileDto } from '../../api/records';
import { fileRow } from '../../testing/fileRow';
import { usePlayerController } from '../../composables/usePlayerController';
import { createWaveSurface } from './waveSurface';
import { decodePeaks } from './peaksDecoder';

const flush = async () => {
  for (let i = 0; i < 6; i++) await Promise.resolve();
};

// The part of the waveform library the surface drives, recorded.
function fakeLibrary() {
  const media = Object.assign(new EventTarget(), { ended: false, paused: true, src: '', currentTime: 0 });
  const calls: unknown[][] = [];
  let decodedData: unknown = null;
  const lib = {
    getMediaElement: () => media,
    setOptions: vi.fn((o: { peaks?: Float32Array[]; duration?: number }) => {
      calls.push(['setOptions', o]);
      if (o.peaks) decodedData = { peaks: o.peaks, duration: o.duration };
    }),
    getDecodedData: () => decodedData,
    getRenderer: () => ({ render: async (d: unknown) => void calls.push(['render', d]) }),
    empty: vi.fn(),
    play: vi.fn(async () => {
      media.paused = false;
      calls.push(['play', media.src]);
    }),
    getDuration: () => 6,
  };
  return { lib, media, calls, wave: lib as unknown as WaveSurfer };
}

// The blobs the surface turns into object URLs, by URL.
function recordObjectUrls() {
  const blobs = new Map<string, Blob>();
  let n = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation((b) => {
    const url = `blob:test/${++n}`;
    blobs.set(url, b as Blob);
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((u) => void blobs.delete(u));
  return blobs;
}

// Whole-file requests are recorded in `requested`, range requests (the check
// of kept bytes against the disk) in `probes`.
function fakeFetch(bodies: Record<string, Uint8Array<ArrayBuffer>>) {
  const requested: string[] = [];
  const probes: string[] = [];
  const fn = vi.fn(async (url: string | URL | Request, init?: RequestInit) => {
    const body = bodies[String(url)];
    const range = /bytes=(\d+)-(\d+)/.exec(new Headers(init?.headers).get('Range') ?? '');
    if (range) {
      probes.push(String(url));
      if (!body) return new Response('no', { status: 404 });
      const last = Math.min(Number(range[2]), body.length - 1);
      return new Response(new Blob([body.slice(Number(range[1]), last + 1)]), {
        status: 206,
        headers: { 'Content-Range': `bytes ${range[1]}-${last}/${body.length}` },
      });
    }
    requested.push(String(url));
    return body ? new Response(new Blob([body])) : new Response('no', { status: 404 });
  });
  return { fn: fn as unknown as typeof fetch, requested, probes };
}

describe('the waveform surface', () => {
  it('streams a file not fetched ahead from its asset URL at once, and fetches its bytes once, for the decoder only', async () => {
    const blobs = recordObjectUrls();
    const bytes = new Uint8Array([1, 2, 3, 4, 5]);
    const { wave, media, calls } = fakeLibrary();
    const net = fakeFetch({ 'asset:/a.wav': bytes });
    const decoded = deferred<WavPeaks>();
    const seen: Blob[] = [];
    const surface = createWaveSurface(wave, (b) => (seen.push(b), decoded.promise), net.fn);
    // In the same turn: the media element has the file's own URL, nothing is downloaded yet.
    expect(surface.prefetch!('asset:/a.wav')).toBe(true);
    expect(media.src).toBe('asset:/a.wav');
    expect(net.requested).toEqual([]);
    void surface.play();
    const result = (await surface.load('asset:/a.wav', 6)) as { decoded: Promise<void> };
    expect(net.requested).toEqual(['asset:/a.wav']);
    // The stream goes on; the decoder gets the fetched bytes.
    expect(media.src).toBe('asset:/a.wav');
    expect(blobs.size).toBe(0);
    expect(seen).toHaveLength(1);
    expect([...new Uint8Array(await seen[0].arrayBuffer())]).toEqual([1, 2, 3, 4, 5]);
    // Drawn when the peaks arrive, once the sound has started.
    const peaks = [new Float32Array([0.5])];
    decoded.resolve({ channels: peaks, duration: 6 });
    await flush();
    expect(calls.filter((c) => c[0] === 'setOptions')).toEqual([]);
    media.dispatchEvent(new Event('playing'));
    await result.decoded;
    expect(calls.filter((c) => c[0] === 'setOptions')).toEqual([['setOptions', { peaks, duration: 6 }]]);
    // And drawn: the library renders only data it was asked to render.
    expect(calls.filter((c) => c[0] === 'render')).toEqual([['render', { peaks, duration: 6 }]]);
    // Its bytes stay while it is the player's file: played again, they sound from an object URL, which goes with the player's file.
    surface.keepNear!('asset:/a.wav', []);
    expect(surface.prefetch!('asset:/a.wav')).toBe(true);
    const kept = media.src;
    expect([...new Uint8Array(await blobs.get(kept)!.arrayBuffer())]).toEqual([1, 2, 3, 4, 5]);
    surface.empty();
    expect(blobs.has(kept)).toBe(false);
    expect(net.requested).toEqual(['asset:/a.wav']);
  });

  it.each([
    ['play', (s: ReturnType<typeof createWaveSurface>) => s.play()],
    ['play/pause', (s: ReturnType<typeof createWaveSurface>) => s.playPause()],
  ])('a stream still paused when its bytes have come is never played: %s plays the bytes', async (_name, start) => {
    const blobs = recordObjectUrls();
    const { wave, media, calls, lib } = fakeLibrary();
    Object.assign(lib, {
      playPause: () => (media.paused ? lib.play() : undefined),
    });
    const net = fakeFetch({ 'asset:/a.wav': new Uint8Array([4, 5, 6]) });
    const surface = createWaveSurface(wave, () => new Promise<WavPeaks>(() => {}), net.fn);
    // Selected with autoplay off: the stream is given, nothing plays; a row
    // only selected keeps its one source.
    surface.prefetch!('asset:/a.wav');
    await surface.load('asset:/a.wav', 1);
    expect(media.src).toBe('asset:/a.wav');
    void start(surface);
    expect(calls.filter((c) => c[0] === 'play')).toEqual([['play', media.src]]);
    expect([...new Uint8Array(await blobs.get(media.src)!.arrayBuffer())]).toEqual([4, 5, 6]);
    expect(net.requested).toEqual(['asset:/a.wav']);
    surface.empty();
  });

  describe('a sounding stream', () => {
    afterEach(() => vi.useRealTimers());

    it('that stands still goes on from its bytes at its position once they are here; one that moves keeps streaming', async () => {
      vi.useFakeTimers();
      const blobs = recordObjectUrls();
      const { wave, media, calls } = fakeLibrary();
      const body = deferred<Response>();
      const fetchFn = vi.fn(() => body.promise) as unknown as typeof fetch;
      const surface = createWaveSurface(wave, () => new Promise<WavPeaks>(() => {}), fetchFn);
      surface.prefetch!('asset:/a.wav');
      void surface.play();
      media.dispatchEvent(new Event('play'));
      const loaded = surface.load('asset:/a.wav', 1);
      // Starting slowly: given a second before it counts as standing still.
      await vi.advanceTimersByTimeAsync(800);
      media.dispatchEvent(new Event('playing'));
      // Moving: kept, whatever comes.
      for (let i = 0; i < 10; i++) {
        media.currentTime += 0.1;
        await vi.advanceTimersByTimeAsync(100);
      }
      // Stuck at 1.028 s before its bytes came: nothing else to play from yet.
      media.currentTime = 1.028;
      await vi.advanceTimersByTimeAsync(1000);
      expect(media.src).toBe('asset:/a.wav');
      body.resolve(new Response(new Blob([new Uint8Array([7, 8])])));
      await loaded;
      await vi.advanceTimersByTimeAsync(100);
      expect([...new Uint8Array(await blobs.get(media.src)!.arrayBuffer())]).toEqual([7, 8]);
      expect(calls.filter((c) => c[0] === 'play')).toEqual([['play', 'asset:/a.wav'], ['play', media.src]]);
      // The new source starts where the stream stood.
      media.currentTime = 0;
      media.dispatchEvent(new Event('loadedmetadata'));
      expect(media.currentTime).toBe(1.028);
      // Nothing is watched any more: the bytes play on.
      await vi.advanceTimersByTimeAsync(2000);
      expect(calls.filter((c) => c[0] === 'play')).toHaveLength(2);
      surface.empty();
    });

    it.each([
      ['not started yet, a second', false, 1000],
      ['started, half a second', true, 500],
    ])('standing still with its bytes here, %s, goes on from them', async (_name, started, patience) => {
      vi.useFakeTimers();
      recordObjectUrls();
      const { wave, media } = fakeLibrary();
      const net = fakeFetch({ 'asset:/a.wav': new Uint8Array([1]) });
      const surface = createWaveSurface(wave, () => new Promise<WavPeaks>(() => {}), net.fn);
      surface.prefetch!('asset:/a.wav');
      void surface.play();
      media.dispatchEvent(new Event('play'));
      if (started) media.dispatchEvent(new Event('playing'));
      await surface.load('asset:/a.wav', 1);
      await vi.advanceTimersByTimeAsync(patience - 200);
      expect(media.src).toBe('asset:/a.wav');
      await vi.advanceTimersByTimeAsync(300);
      expect(media.src).toMatch(/^blob:/);
      surface.empty();
    });

    it('that moves is never replaced; paused by the user, it plays on from its bytes at its position', async () => {
      vi.useFakeTimers();
      const blobs = recordObjectUrls();
      const { wave, media, calls } = fakeLibrary();
      const net = fakeFetch({ 'asset:/a.wav': new Uint8Array([1]) });
      const surface = createWaveSurface(wave, () => new Promise<WavPeaks>(() => {}), net.fn);
      surface.prefetch!('asset:/a.wav');
      void surface.play();
      media.dispatchEvent(new Event('play'));
      await surface.load('asset:/a.wav', 1);
      for (let i = 0; i < 30; i++) {
        media.currentTime += 0.05;
        await vi.advanceTimersByTimeAsync(100);
      }
      expect(media.src).toBe('asset:/a.wav');
      expect(calls.filter((c) => c[0] === 'play')).toHaveLength(1);
      // Paused by the user at 1.5 s, then played on: from the bytes, where it stood.
      media.paused = true;
      media.dispatchEvent(new Event('pause'));
      expect(media.src).toBe('asset:/a.wav');
      void surface.play();
      expect([...new Uint8Array(await blobs.get(media.src)!.arrayBuffer())]).toEqual([1]);
      expect(calls.filter((c) => c[0] === 'play')).toEqual([['play', 'asset:/a.wav'], ['play', media.src]]);
      const at = media.currentTime;
      media.currentTime = 0;
      media.dispatchEvent(new Event('loadedmetadata'));
      expect(media.currentTime).toBe(at);
      surface.empty();
    });
  });

  it.each([
    ['the decoder refuses the bytes', 'decoder'],
    ['the media element refuses them', 'media'],
  ])('a load whose %s rejects its decoded promise', async (_name, who) => {
    recordObjectUrls();
    const { wave, media } = fakeLibrary();
    const net = fakeFetch({ 'asset:/b.wav': new Uint8Array([9]) });
    const decoded = deferred<WavPeaks>();
    const surface = createWaveSurface(wave, () => decoded.promise, net.fn);
    const result = (await surface.load('asset:/b.wav', 1)) as { decoded: Promise<void> };
    if (who === 'decoder') decoded.reject(new Error('the data chunk is shorter than its declared length'));
    else media.dispatchEvent(new Event('error'));
    await expect(result.decoded).rejects.toThrow();
  });

  it('the media element takes the stream before the load is asked for, and a refusal then still fails the load', async () => {
    recordObjectUrls();
    const { wave, media } = fakeLibrary();
    const net = fakeFetch({ 'asset:/a.wav': new Uint8Array([7, 8]) });
    const surface = createWaveSurface(wave, () => new Promise<WavPeaks>(() => {}), net.fn);
    surface.prefetch!('asset:/a.wav');
    // Prepared while the checks are still out: the source is set already.
    expect(media.src).toBe('asset:/a.wav');
    // The media element refused the file before anyone listened.
    Object.assign(media, { error: { code: 4 } });
    const result = (await surface.load('asset:/a.wav', 1)) as { decoded: Promise<void> };
    expect(media.src).toBe('asset:/a.wav');
    expect(net.requested).toEqual(['asset:/a.wav']);
    await expect(result.decoded).rejects.toThrow('refused');
  });

  it('a fetch that fails fails the load; an unused prefetch is abandoned when another file is asked for', async () => {
    recordObjectUrls();
    const { wave } = fakeLibrary();
    const net = fakeFetch({ 'asset:/c.wav': new Uint8Array([7]) });
    const surface = createWaveSurface(wave, async () => ({ channels: [new Float32Array(1)], duration: 1 }), net.fn);
    await expect(surface.load('asset:/gone.wav', 1)).rejects.toThrow('404');
    // Streamed, not downloaded, until its load asks for its bytes; another file's load comes instead.
    surface.prefetch!('asset:/gone.wav');
    await surface.load('asset:/c.wav', 1);
    expect(net.requested).toEqual(['asset:/gone.wav', 'asset:/c.wav']);
    await expect(surface.load('', 1)).rejects.toThrow('outside the desktop shell');
  });

  it('peaks of an older load are never drawn over a newer file', async () => {
    recordObjectUrls();
    const { wave, calls } = fakeLibrary();
    const net = fakeFetch({ 'asset:/1.wav': new Uint8Array([1]), 'asset:/2.wav': new Uint8Array([2]) });
    const answers: ReturnType<typeof deferred<WavPeaks>>[] = [];
    const surface = createWaveSurface(wave, () => {
      const d = deferred<WavPeaks>();
      answers.push(d);
      return d.promise;
    }, net.fn);
    const first = (await surface.load('asset:/1.wav', 1)) as { decoded: Promise<void> };
    await surface.load('asset:/2.wav', 2);
    answers[0].resolve({ channels: [new Float32Array([0.9])], duration: 1 });
    await first.decoded;
    expect(calls.filter((c) => c[0] === 'setOptions')).toEqual([]);
  });
});

describe('the bytes fetched ahead', () => {
  it('a neighbour fetched while a file plays sounds without a second request; a superseded prefetch never takes the media', async () => {
    const blobs = recordObjectUrls();
    const { wave, media } = fakeLibrary();
    const net = fakeFetch({ 'asset:/1.wav': new Uint8Array([1]), 'asset:/2.wav': new Uint8Array([2]), 'asset:/3.wav': new Uint8Array([3]) });
    const surface = createWaveSurface(wave, () => new Promise<WavPeaks>(() => {}), net.fn);
    expect(await surface.prefetch!('asset:/1.wav')).toBe(true);
    await surface.load('asset:/1.wav', 1);
    surface.keepNear!('asset:/1.wav', [{ url: 'asset:/2.wav', size: 1 }, { url: 'asset:/3.wav', size: 1 }]);
    await flush();
    expect(net.requested).toEqual(['asset:/1.wav', 'asset:/2.wav', 'asset:/3.wav']);
    // Arrow presses: the media element takes the kept bytes in the same turn.
    expect(surface.prefetch!('asset:/2.wav')).toBe(true);
    expect([...new Uint8Array(await blobs.get(media.src)!.arrayBuffer())]).toEqual([2]);
    expect(surface.prefetch!('asset:/3.wav')).toBe(true);
    expect([...new Uint8Array(await blobs.get(media.src)!.arrayBuffer())]).toEqual([3]);
    await surface.load('asset:/3.wav', 1);
    expect(net.requested).toEqual(['asset:/1.wav', 'asset:/2.wav', 'asset:/3.wav']);
    // Only their first bytes were asked again, to see they are unchanged.
    expect(net.probes).toEqual(['asset:/2.wav', 'asset:/3.wav']);
    // A file no longer kept is streamed from the disk, not served from what
    // was kept; the newest press holds the media.
    surface.forget!('asset:/2.wav');
    surface.forget!('asset:/1.wav');
    expect(surface.prefetch!('asset:/2.wav')).toBe(true);
    expect(surface.prefetch!('asset:/1.wav')).toBe(true);
    expect(media.src).toBe('asset:/1.wav');
    expect(net.requested.slice(3)).toEqual([]);
  });

  it('the download of a file left behind before its bytes came is dropped when the selection moves on', async () => {
    recordObjectUrls();
    const { wave, media } = fakeLibrary();
    const signals = new Map<string, AbortSignal>();
    const never = vi.fn((url: string | URL | Request, init?: RequestInit) => {
      signals.set(String(url), init!.signal!);
      return new Promise<Response>(() => {});
    });
    const surface = createWaveSurface(wave, () => new Promise<WavPeaks>(() => {}), never as unknown as typeof fetch);
    surface.prefetch!('asset:/1.wav');
    void surface.load('asset:/1.wav', 1);
    // The next row, still on its way when the key lands on it, then the one after.
    surface.keepNear!('asset:/1.wav', [{ url: 'asset:/2.wav', size: 1 }, { url: 'asset:/3.wav', size: 1 }]);
    surface.prefetch!('asset:/2.wav');
    expect(signals.get('asset:/1.wav')!.aborted).toBe(true);
    expect(signals.get('asset:/2.wav')!.aborted).toBe(false);
    surface.prefetch!('asset:/3.wav');
    expect(signals.get('asset:/2.wav')!.aborted).toBe(true);
    expect(signals.get('asset:/3.wav')!.aborted).toBe(false);
    expect(media.src).toBe('asset:/3.wav');
  });

  it.each([
    ['cut short', new Uint8Array([1, 2, 3])],
    ['rewritten in its header', new Uint8Array([9, 2, 3, 4])],
  ])('kept bytes of a file since %s are fetched again, and what sounds goes on from the new ones', async (_name, now) => {
    const blobs = recordObjectUrls();
    const { wave, media, lib } = fakeLibrary();
    const bodies: Record<string, Uint8Array<ArrayBuffer>> = { 'asset:/1.wav': new Uint8Array([1]), 'asset:/2.wav': new Uint8Array([1, 2, 3, 4]) };
    const net = fakeFetch(bodies);
    const decoded: Blob[] = [];
    const surface = createWaveSurface(wave, (b) => (decoded.push(b), new Promise<WavPeaks>(() => {})), net.fn);
    await surface.prefetch!('asset:/1.wav');
    await surface.load('asset:/1.wav', 1);
    surface.keepNear!('asset:/1.wav', [{ url: 'asset:/2.wav', size: 4 }]);
    await flush();
    bodies['asset:/2.wav'] = now;
    expect(await surface.prefetch!('asset:/2.wav')).toBe(true);
    // The kept (old) bytes sound at once.
    void surface.play();
    Object.assign(media, { paused: false });
    await surface.load('asset:/2.wav', 1);
    expect([...new Uint8Array(await blobs.get(media.src)!.arrayBuffer())]).toEqual([...now]);
    expect([...new Uint8Array(await decoded[decoded.length - 1].arrayBuffer())]).toEqual([...now]);
    expect(net.requested).toEqual(['asset:/1.wav', 'asset:/2.wav', 'asset:/2.wav']);
    expect(lib.play).toHaveBeenCalledTimes(2);
  });
});

describe('the peaks decoder without a worker', () => {
  afterEach(() => vi.useRealTimers());

  it('decodes on the page thread after the caller has gone on (a timer turn later)', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('Worker', undefined);
    // A 16-bit mono file of two frames: 0 and -16384.
    const b = new Uint8Array([
      ...'RIFF'.split('').map((c) => c.charCodeAt(0)), 40, 0, 0, 0,
      ...'WAVEfmt '.split('').map((c) => c.charCodeAt(0)), 16, 0, 0, 0,
      1, 0, 1, 0, 0x40, 0x1f, 0, 0, 0x80, 0x3e, 0, 0, 2, 0, 16, 0,
      ...'data'.split('').map((c) => c.charCodeAt(0)), 4, 0, 0, 0, 0, 0, 0, 0xc0,
    ]);
    let done: WavPeaks | null = null;
    void decodePeaks(new Blob([b])).then((p) => (done = p));
    await flush();
    expect(done).toBeNull();
    await vi.runAllTimersAsync();
    expect(done!.duration).toBeCloseTo(2 / 8000, 9);
    expect([...done!.channels[0]]).toEqual([0, 0.5]);
  });

  it('leaves a long first file with a worker that said it started', async () => {
    vi.useFakeTimers();
    let last: { onmessage: ((e: { data: unknown }) => void) | null; posted: unknown[] } | null = null;
    vi.stubGlobal(
      'Worker',
      class {
        onmessage: ((e: { data: unknown }) => void) | null = null;
        onerror: unknown = null;
        posted: unknown[] = [];
        constructor() {
          // The test reaches the worker the code under test created.
          // eslint-disable-next-line @typescript-eslint/no-this-alias
          last = this;
          setTimeout(() => this.onmessage?.({ data: { ready: true } }), 10);
        }
        postMessage(m: unknown) {
          this.posted.push(m);
        }
        terminate() {}
      },
    );
    vi.resetModules();
    const fresh = await import('./peaksDecoder');
    let done: WavPeaks | null = null;
    void fresh.decodePeaks(new Blob([new Uint8Array(4)])).then((p) => (done = p));
    await vi.advanceTimersByTimeAsync(5000);
    expect(done).toBeNull();
    const { id } = last!.posted[0] as { id: number };
    const peaks = { duration: 1, channels: [new Float32Array([0.25])] };
    last!.onmessage!({ data: { id, peaks } });
    await vi.runAllTimersAsync();
    expect(done).toBe(peaks);
    vi.unstubAllGlobals();
  });

  it('takes the work back from a worker that never answers (a host may fail it without an error)', async () => {
    vi.useFakeTimers();
    const posted: unknown[] = [];
    vi.stubGlobal(
      'Worker',
      class {
        onmessage: unknown = null;
        onerror: unknown = null;
        postMessage(m: unknown) {
          posted.push(m);
        }
        terminate() {}
      },
    );
    vi.resetModules();
    const fresh = await import('./peaksDecoder');
    // A 16-bit mono file of one frame: -16384.
    const b = new Uint8Array([
      ...'RIFF'.split('').map((c) => c.charCodeAt(0)), 38, 0, 0, 0,
      ...'WAVEfmt '.split('').map((c) => c.charCodeAt(0)), 16, 0, 0, 0,
      1, 0, 1, 0, 0x40, 0x1f, 0, 0, 0x80, 0x3e, 0, 0, 2, 0, 16, 0,
      ...'data'.split('').map((c) => c.charCodeAt(0)), 2, 0, 0, 0, 0, 0xc0,
    ]);
    let done: WavPeaks | null = null;
    void fresh.decodePeaks(new Blob([b])).then((p) => (done = p));
    expect(posted).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1500);
    expect(done).toBeNull();
    await vi.runAllTimersAsync();
    expect([...done!.channels[0]]).toEqual([0.5]);
    vi.unstubAllGlobals();
  });
});

describe('audition at eight presses a second', () => {
  afterEach(() => vi.useRealTimers());

  it('every press starts its own file at once, though each download takes longer than the pace', async () => {
    vi.useFakeTimers();
    recordObjectUrls();
    const { wave, media, lib } = fakeLibrary();
    const played: string[] = [];
    lib.play = vi.fn(async () => {
      media.paused = false;
      played.push(media.src);
    });
    Object.assign(lib, { pause: vi.fn(), stop: vi.fn() });
    // The sound moves on while it plays.
    setInterval(() => {
      if (!media.paused) media.currentTime += 0.05;
    }, 50);
    // Every download takes 200 ms, longer than the 125 ms between presses.
    const downloads: { url: string; signal: AbortSignal }[] = [];
    const slow = (url: string | URL | Request, init?: RequestInit) =>
      new Promise<Response>((resolve, reject) => {
        downloads.push({ url: String(url), signal: init!.signal! });
        const timer = setTimeout(() => resolve(new Response(new Blob([new Uint8Array([1, 2])]))), 200);
        init?.signal?.addEventListener('abort', () => {
          clearTimeout(timer);
          reject(new DOMException('aborted', 'AbortError'));
        });
      });
    const surface = createWaveSurface(wave, () => new Promise<WavPeaks>(() => {}), slow as typeof fetch);
    const rows = Array.from({ length: 8 }, (_, i) => fileRow(i + 1));
    const activeFile = ref<FileDto | null>(null);
    const activeIndex = computed(() => rows.findIndex((r) => r.id === activeFile.value?.id));
    const player = usePlayerController({
      activeFile,
      activeIndex,
      rowCount: () => rows.length,
      navigateBy: () => {},
      selectFile: () => {},
      markMissing: () => {},
      autoplay: () => true,
      exists: async () => true,
      meta: async () => ({ channels: 2, duration: 1 }),
      fileUrl: (p) => `asset:${p}`,
      showError: (t) => {
        throw new Error(t);
      },
      onStep: () => {},
      onChannels: () => {},
      rowAt: (i) => rows[i],
    });
    player.attach(surface);
    for (const row of rows) {
      activeFile.value = row;
      // Inside the selection itself, before any wait.
      expect(played[played.length - 1]).toBe(`asset:${row.path}`);
      media.dispatchEvent(new Event('playing'));
      await vi.advanceTimersByTimeAsync(125);
    }
    expect(played).toEqual(rows.map((r) => `asset:${r.path}`));
    // The downloads of the files left behind were dropped, never left to pile up.
    const running = downloads.filter((d) => !d.signal.aborted).map((d) => d.url);
    expect(running.filter((u) => u !== `asset:${rows[7].path}`)).toEqual([]);
    // The last file stays: its bytes come and nothing stops it.
    await vi.advanceTimersByTimeAsync(1000);
    expect(player.isUnavailable.value).toBe(false);
    expect(player.isReady.value).toBe(true);
    expect(played[played.length - 1]).toBe(`asset:${rows[7].path}`);
  });
});
