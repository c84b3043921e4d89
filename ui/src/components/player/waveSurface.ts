// The waveform library behind the player's surface, arranged so a file
// sounds as soon as its bytes are here: the bytes are fetched once (starting
// while the existence check and the header are still being asked), the
// library's media element plays them from an object URL, and the same bytes
// go to the peaks decoder; the library draws those peaks once the sound has
// started. A decode failure (or the
// media element refusing the bytes) is reported through the load's
// `decoded` promise.
import type WaveSurfer from 'wavesurfer.js';
import type { WavPeaks } from '../../lib/wavPeaks';
import type { WaveLoad, WaveSurface } from '../../composables/usePlayerController';

interface Fetching {
  url: string;
  bytes: Promise<Blob>;
  abort: AbortController;
  // The media element already holds these bytes: it prepared them while the
  // existence check and the header were still being asked.
  applied: boolean;
}

// How long a finished drawing may wait for the sound to start before it is
// drawn anyway.
const DRAW_WAIT_MS = 400;

export function createWaveSurface(
  w: WaveSurfer,
  decodePeaks: (bytes: Blob) => Promise<WavPeaks>,
  fetchFn: typeof fetch = (...args) => fetch(...args),
): WaveSurface {
  let fetching: Fetching | null = null;
  let version = 0;
  let mediaFailed: ((e: Error) => void) | null = null;
  let objectUrl: string | null = null;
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
  media.addEventListener('error', () => mediaFailed?.(new Error('the media element refused the file')));

  function dropSource() {
    if (objectUrl) URL.revokeObjectURL(objectUrl);
    objectUrl = null;
  }

  function startFetch(url: string): Fetching {
    fetching?.abort.abort();
    const abort = new AbortController();
    const bytes = fetchFn(url, { signal: abort.signal }).then((r) => {
      if (!r.ok) throw new Error(`asset answered ${r.status}`);
      // Kept as a blob: the media element and the worker both take it as it
      // is, so the page's thread never copies the bytes.
      return r.blob();
    });
    // A prefetch nobody waits for (the file was gone) must not report itself.
    bytes.catch(() => {});
    const mine: Fetching = { url, bytes, abort, applied: false };
    fetching = mine;
    // The media element reads the header and fills its buffers as soon as
    // the bytes are here, so play() need not wait for that after the checks.
    bytes.then(
      (blob) => {
        if (fetching !== mine || abort.signal.aborted) return;
        applySource(blob);
        mine.applied = true;
      },
      () => {},
    );
    return mine;
  }

  function applySource(bytes: Blob) {
    dropSource();
    objectUrl = URL.createObjectURL(bytes);
    media.src = objectUrl;
  }

  return {
    prefetch(url: string) {
      if (url) startFetch(url);
    },
    cancelPrefetch() {
      fetching?.abort.abort();
      fetching = null;
    },
    async load(url: string, duration?: number): Promise<WaveLoad> {
      const mine = ++version;
      mediaFailed = null;
      heldDraw = null;
      if (!url) throw new Error('no file URL outside the desktop shell');
      const source = fetching && fetching.url === url ? fetching : startFetch(url);
      const bytes = await source.bytes;
      if (fetching === source) fetching = null;
      if (mine !== version) return { decoded: new Promise<void>(() => {}) };
      let failMedia!: (e: Error) => void;
      const mediaError = new Promise<never>((_, reject) => (failMedia = reject));
      mediaFailed = failMedia;
      // The media element plays the fetched bytes; the library draws from
      // the peaks given to it, so it never fetches or decodes on its own.
      if (!source.applied) applySource(bytes);
      // Refused while it was prepared, before anyone listened.
      else if (media.error) failMedia(new Error('the media element refused the file'));
      const decoded = Promise.race([
        decodePeaks(bytes).then(
          (p) =>
            new Promise<void>((resolve) =>
              drawSoon(() => {
                if (mine === version) {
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
      version += 1;
      mediaFailed = null;
      heldDraw = null;
      fetching?.abort.abort();
      fetching = null;
      w.empty();
      dropSource();
    },
    play: () => {
      if (media.paused) starting = true;
      return w.play();
    },
    pause: () => w.pause(),
    playPause: () => w.playPause(),
    stop: () => w.stop(),
    seekTo: (f) => w.seekTo(f),
    setVolume: (v) => w.setVolume(v),
    getDuration: () => w.getDuration(),
    mediaEnded: () => w.getMediaElement().ended,
    setChannelHeight: (h) => w.setOptions({ height: h }),
  };
}
