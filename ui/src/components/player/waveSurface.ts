// The waveform library behind the player's surface, arranged so a file
// sounds as soon as its bytes are here: the bytes are fetched once (starting
// while the existence check and the header are still being asked), the media
// element plays them from an object URL, and the same bytes go to the peaks
// decoder, whose drawing follows when it is done. A decode failure (or the
// media element refusing the bytes) is reported through the load's
// `decoded` promise.
import type WaveSurfer from 'wavesurfer.js';
import type { WavPeaks } from '../../lib/wavPeaks';
import type { WaveLoad, WaveSurface } from '../../composables/usePlayerController';

interface Fetching {
  url: string;
  bytes: Promise<ArrayBuffer>;
  abort: AbortController;
}

// A one-sample stand-in, drawn (hidden) until the real peaks arrive, so the
// library needs no decoding of its own.
const placeholder = () => [new Float32Array(1)];

export function createWaveSurface(
  w: WaveSurfer,
  decodePeaks: (bytes: ArrayBuffer) => Promise<WavPeaks>,
  fetchFn: typeof fetch = (...args) => fetch(...args),
): WaveSurface {
  let fetching: Fetching | null = null;
  let version = 0;
  let mediaFailed: ((e: Error) => void) | null = null;

  w.getMediaElement().addEventListener('error', () => mediaFailed?.(new Error('the media element refused the file')));

  function startFetch(url: string): Fetching {
    fetching?.abort.abort();
    const abort = new AbortController();
    const bytes = fetchFn(url, { signal: abort.signal }).then((r) => {
      if (!r.ok) throw new Error(`asset answered ${r.status}`);
      return r.arrayBuffer();
    });
    // A prefetch nobody waits for (the file was gone) must not report itself.
    bytes.catch(() => {});
    fetching = { url, bytes, abort };
    return fetching;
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
      if (!url) throw new Error('no file URL outside the desktop shell');
      const source = fetching && fetching.url === url ? fetching : startFetch(url);
      const bytes = await source.bytes;
      if (fetching === source) fetching = null;
      if (mine !== version) return { decoded: new Promise<void>(() => {}) };
      const blob = new Blob([bytes], { type: 'audio/wav' });
      let failMedia!: (e: Error) => void;
      const mediaError = new Promise<never>((_, reject) => (failMedia = reject));
      mediaFailed = failMedia;
      const peaks = decodePeaks(bytes);
      // The media element gets its source here, synchronously; the promise
      // settles once the library has taken the stand-in drawing.
      await w.loadBlob(blob, placeholder(), duration && duration > 0 ? duration : undefined);
      const decoded = Promise.race([
        peaks.then((p) => {
          if (mine !== version) return;
          w.setOptions({ peaks: p.channels, duration: p.duration > 0 ? p.duration : w.getDuration() || 0.001 });
        }),
        mediaError,
      ]);
      return { decoded };
    },
    empty: () => {
      version += 1;
      mediaFailed = null;
      fetching?.abort.abort();
      fetching = null;
      w.empty();
    },
    play: () => w.play(),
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
