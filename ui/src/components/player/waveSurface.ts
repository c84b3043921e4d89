// The waveform library behind the player's surface, arranged so a file
// sounds as soon as the key is pressed: bytes already fetched (while a
// neighbouring row played) are played from an object URL; any other file is
// streamed by the library's media element straight from its asset URL, as a
// bare media element would, and its bytes are fetched for the peaks decoder
// only once it sounds. Once they are here they also replace the stream for
// any play that starts after, and under a play whose stream stands still
// (see STALL_MS). The library draws the peaks once the sound has
// started. A decode failure (or the media element refusing the file) is
// reported through the load's `decoded` promise.
import type WaveSurfer from 'wavesurfer.js';
import type { WavPeaks } from '../../lib/wavPeaks';
import type { WaveLoad, WaveSurface } from '../../composables/usePlayerController';
import { latestAnswer } from '../../lib/latestAnswer';
import { createBytesCache, PREFETCH_LIMITS, type BytesLimits, type WantedFile } from './bytesCache';

// Bytes kept from before a file was selected are checked against the file as
// it is now: its size and its first bytes (the header), asked for with one
// small range request beside the playback.
const PROBE_BYTES = 64;

async function sameAsOnDisk(fetchFn: typeof fetch, url: string, kept: Blob): Promise<boolean> {
  const r = await fetchFn(url, { headers: { Range: `bytes=0-${PROBE_BYTES - 1}` } });
  if (!r.ok) return false;
  const head = new Uint8Array(await r.arrayBuffer());
  const range = /\/(\d+)\s*$/.exec(r.headers.get('Content-Range') ?? '');
  const size = r.status === 206 && range ? Number(range[1]) : head.length;
  if (size !== kept.size) return false;
  const keptHead = new Uint8Array(await kept.slice(0, PROBE_BYTES).arrayBuffer());
  const n = Math.min(PROBE_BYTES, size);
  for (let i = 0; i < n; i++) if (head[i] !== keptHead[i]) return false;
  return true;
}

// Requests sent while the media element starts a file hold it back (in
// Chromium its first event waits for them), so a file whose bytes are here
// is checked once it plays, or has failed, or after this long at most.
const SETTLED_EVENTS = ['playing', 'error'];
const SETTLE_WAIT_MS = 250;

// How long a finished drawing may wait for the sound to start before it is
// drawn anyway.
const DRAW_WAIT_MS = 400;

// A stream is the way to sound at once, not a way to keep sounding: once the
// file's own bytes are here, a stream that stands still this long while asked
// to play goes on from those bytes at its position. WebKitGTK's player, which
// buffers an HTTP source to disk, can stay paused "for buffering" for good
// after the whole file has arrived; a source from a blob is not buffered so.
// Before its first `playing` a stream may still be starting on a busy
// machine, where starting it again from the bytes would only cost more.
const STALL_MS = 500;
const STALL_BEFORE_PLAYING_MS = 1000;
const STALL_POLL_MS = 100;

export function createWaveSurface(
  w: WaveSurfer,
  decodePeaks: (bytes: Blob) => Promise<WavPeaks>,
  fetchFn: typeof fetch = (...args) => fetch(...args),
  limits: BytesLimits = PREFETCH_LIMITS,
): WaveSurface {
  const cache = createBytesCache(fetchFn, limits);
  // The file asked for ahead of its load, and what the media element took
  // for it: kept bytes, or the stream of its asset URL.
  let ahead: { url: string; applied: Blob | null; streamed: boolean; current: Promise<boolean> | null } | null = null;
  // The file the media element was last given, so its download can be
  // dropped when the selection moves on before it finished.
  let lastAsked: string | null = null;
  const loads = latestAnswer();
  let mediaFailed: ((e: Error) => void) | null = null;
  let objectUrl: string | null = null;
  let sourceBlob: Blob | null = null;
  let streamedUrl: string | null = null;
  // The fetched bytes of the file being streamed, once they are here.
  let streamBytes: { url: string; bytes: Blob } | null = null;
  let stallTimer: ReturnType<typeof setInterval> | null = null;
  let lastPosition = 0;
  let lastMoved = 0;
  // The streamed source has sent `playing`.
  let streamPlayed = false;
  // Drawing is held back while a play is starting: the canvas work would sit
  // on the page's thread between the sound and its `playing` event.
  let starting = false;
  let heldDraw: (() => void) | null = null;
  let drawTimer: ReturnType<typeof setTimeout> | null = null;
  const media = w.getMediaElement();

  function releaseDraw() {
    starting = false;
    if (drawTimer !== null) clearTimeout(drawTimer);
    drawTimer = null;
    const draw = heldDraw;
    heldDraw = null;
    draw?.();
  }
  function drawSoon(draw: () => void) {
    if (!starting) {
      draw();
      return;
    }
    heldDraw = draw;
    if (drawTimer === null) drawTimer = setTimeout(releaseDraw, DRAW_WAIT_MS);
  }
  media.addEventListener('playing', releaseDraw);
  media.addEventListener('pause', releaseDraw);
  media.addEventListener('play', watchStream);
  media.addEventListener('playing', () => {
    if (streamedUrl !== null) streamPlayed = true;
  });
  media.addEventListener('error', () => mediaFailed?.(new Error('the media element refused the file')));

  function dropSource() {
    if (objectUrl) URL.revokeObjectURL(objectUrl);
    objectUrl = null;
    sourceBlob = null;
    streamedUrl = null;
    streamBytes = null;
    unwatchStream();
  }

  function applySource(bytes: Blob) {
    dropSource();
    objectUrl = URL.createObjectURL(bytes);
    sourceBlob = bytes;
    media.src = objectUrl;
  }

  /** Moves the media element from the stream to the fetched bytes, at the same position. */
  function leaveStream(bytes: Blob) {
    const position = media.currentTime;
    const sounding = !media.paused;
    applySource(bytes);
    if (position > 0) {
      const mine = objectUrl;
      media.addEventListener(
        'loadedmetadata',
        () => {
          if (objectUrl === mine && media.currentTime < position) media.currentTime = position;
        },
        { once: true },
      );
    }
    if (sounding) {
      starting = true;
      void Promise.resolve(w.play()).catch(() => {});
    }
  }

  function unwatchStream() {
    if (stallTimer !== null) clearInterval(stallTimer);
    stallTimer = null;
  }

  function checkStream() {
    if (streamedUrl === null || media.paused || media.ended) {
      unwatchStream();
      return;
    }
    const now = performance.now();
    if (media.currentTime !== lastPosition) {
      lastPosition = media.currentTime;
      lastMoved = now;
      return;
    }
    // Standing still, and the bytes are not here yet: their arrival decides.
    const patience = streamPlayed ? STALL_MS : STALL_BEFORE_PLAYING_MS;
    if (now - lastMoved < patience || !streamBytes || streamBytes.url !== streamedUrl) return;
    leaveStream(streamBytes.bytes);
  }

  function watchStream() {
    if (streamedUrl === null || stallTimer !== null) return;
    lastPosition = media.currentTime;
    lastMoved = performance.now();
    stallTimer = setInterval(checkStream, STALL_POLL_MS);
  }

  /** The fetched bytes of the streamed file are here: kept for a play to come, and watched over one under way. */
  function streamFetched(url: string, bytes: Blob) {
    if (streamedUrl !== url) return;
    streamBytes = { url, bytes };
    if (!media.paused) watchStream();
  }

  // A play asked of a stream that stands paused while its bytes are here
  // plays the bytes instead. Left alone until then, so a row only selected
  // costs the media element one source, not two.
  function beforePlay() {
    if (media.paused && streamBytes && streamBytes.url === streamedUrl) leaveStream(streamBytes.bytes);
  }

  function applyStream(url: string) {
    dropSource();
    streamedUrl = url;
    streamPlayed = false;
    media.src = url;
  }

  function bytesOf(url: string): Promise<Blob> {
    const bytes = cache.get(url);
    // Nobody may wait for these (the file was gone): no unhandled rejection.
    bytes.catch(() => {});
    return bytes;
  }

  return {
    prefetch(url: string): Promise<boolean> | boolean {
      if (!url) return Promise.resolve(false);
      const mine = { url, applied: null as Blob | null, streamed: false, current: null as Promise<boolean> | null };
      // The file left behind before its bytes came: its download would only
      // slow the new one down.
      if (lastAsked && lastAsked !== url && cache.has(lastAsked) && !cache.peek(lastAsked)) cache.forget(lastAsked);
      lastAsked = url;
      ahead = mine;
      // Loads go on from here: whatever was drawn belongs to another file.
      loads.drop();
      // In the same turn as the selection, so the media pipeline starts
      // before anything else runs.
      const here = cache.peek(url);
      if (here) {
        applySource(here);
        mine.applied = here;
        mine.current = this.settled!().then(() => sameAsOnDisk(fetchFn, url, here)).catch(() => false);
        return true;
      }
      applyStream(url);
      mine.streamed = true;
      return true;
    },
    cancelPrefetch() {
      if (ahead) cache.forget(ahead.url);
      ahead = null;
    },
    keepNear(current: string, around: WantedFile[]) {
      cache.keep([{ url: current, size: null }, ...around.filter((f) => f.url && f.url !== current)]);
    },
    forget(url: string) {
      cache.forget(url);
    },
    settled() {
      return new Promise<void>((resolve) => {
        const done = () => {
          clearTimeout(timer);
          for (const e of SETTLED_EVENTS) media.removeEventListener(e, done);
          resolve();
        };
        const timer = setTimeout(done, SETTLE_WAIT_MS);
        for (const e of SETTLED_EVENTS) media.addEventListener(e, done);
      });
    },
    async load(url: string, duration?: number): Promise<WaveLoad> {
      const stillMine = loads.next();
      mediaFailed = null;
      heldDraw = null;
      if (!url) throw new Error('no file URL outside the desktop shell');
      const prepared = ahead && ahead.url === url ? ahead : null;
      ahead = null;
      // Streamed from its asset URL: the media element goes on with it while
      // it moves; the bytes fetched here feed the decoder, and take over from
      // the stream for a play that starts later or when it stands still.
      const streamed = prepared?.streamed === true && streamedUrl === url;
      let bytes = await bytesOf(url);
      if (!stillMine()) return { decoded: new Promise<void>(() => {}) };
      let replaced = false;
      if (prepared?.current && !(await prepared.current)) {
        if (!stillMine()) return { decoded: new Promise<void>(() => {}) };
        // The file changed on disk since its bytes were kept: fetched again,
        // and what already sounds goes on from the new bytes.
        cache.forget(url);
        bytes = await bytesOf(url);
        if (!stillMine()) return { decoded: new Promise<void>(() => {}) };
        const sounding = !media.paused;
        applySource(bytes);
        replaced = true;
        if (sounding) void Promise.resolve(w.play()).catch(() => {});
      }
      let failMedia!: (e: Error) => void;
      const mediaError = new Promise<never>((_, reject) => (failMedia = reject));
      mediaFailed = failMedia;
      // The media element plays the fetched bytes (or the stream it was
      // given, until it stands still); the library draws from the peaks
      // given to it, so it never fetches or decodes on its own.
      if (streamed && !media.error) streamFetched(url, bytes);
      else if (!replaced && !streamed && !(prepared?.applied === bytes && sourceBlob === bytes)) applySource(bytes);
      // Refused while it was prepared, before anyone listened.
      else if (media.error) failMedia(new Error('the media element refused the file'));
      const decoded = Promise.race([
        decodePeaks(bytes).then(
          (p) =>
            new Promise<void>((resolve) =>
              drawSoon(() => {
                if (stillMine()) {
                  const length = p.duration > 0 ? p.duration : duration && duration > 0 ? duration : 0.001;
                  w.setOptions({ peaks: p.channels, duration: length });
                  // The library turns the peaks into its data but draws only
                  // what one of its own loads rendered; this surface never
                  // loads through it, so the drawing is asked for here.
                  const data = w.getDecodedData();
                  if (data) void w.getRenderer().render(data);
                }
                resolve();
              }),
            ),
        ),
        mediaError,
      ]);
      return { decoded };
    },
    empty: () => {
      loads.drop();
      mediaFailed = null;
      heldDraw = null;
      ahead = null;
      lastAsked = null;
      cache.clear();
      w.empty();
      dropSource();
    },
    play: () => {
      if (media.paused) starting = true;
      beforePlay();
      return w.play();
    },
    pause: () => w.pause(),
    paused: () => media.paused,
    playPause: () => {
      if (media.paused) beforePlay();
      return w.playPause();
    },
    stop: () => w.stop(),
    seekTo: (f) => w.seekTo(f),
    setVolume: (v) => w.setVolume(v),
    getDuration: () => w.getDuration(),
    mediaEnded: () => w.getMediaElement().ended,
    setChannelHeight: (h) => w.setOptions({ height: h }),
  };
}
