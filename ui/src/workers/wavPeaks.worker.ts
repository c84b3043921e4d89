// Draws the player's waveform data away from the page's thread: takes the
// bytes of a WAV file and answers its peaks, or the reason it cannot.
import { wavPeaks } from '../lib/wavPeaks';

interface Request {
  id: number;
  bytes: ArrayBuffer;
}

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<Request>) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
};

scope.onmessage = (e) => {
  const { id, bytes } = e.data;
  try {
    const peaks = wavPeaks(bytes);
    scope.postMessage({ id, peaks }, peaks.channels.map((c) => c.buffer));
  } catch (err) {
    scope.postMessage({ id, error: err instanceof Error ? err.message : String(err) });
  }
};
