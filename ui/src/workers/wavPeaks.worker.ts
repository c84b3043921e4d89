// Draws the player's waveform data away from the page's thread: takes the
// bytes of a WAV file (a blob) and answers its peaks, or the reason it cannot.
import { wavPeaks } from '../lib/wavPeaks';

interface Request {
  id: number;
  bytes: Blob;
}

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<Request>) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
};

// Said once the script runs, so the page knows the worker started: a long
// first file may take its time without being taken for a worker that never ran.
scope.postMessage({ ready: true });

scope.onmessage = async (e) => {
  const { id, bytes } = e.data;
  try {
    const peaks = wavPeaks(await bytes.arrayBuffer());
    scope.postMessage({ id, peaks }, peaks.channels.map((c) => c.buffer));
  } catch (err) {
    scope.postMessage({ id, error: err instanceof Error ? err.message : String(err) });
  }
};
