// Turns a WAV file's bytes into the waveform's peaks in a worker, so that a
// long file never holds up the page while it plays. Where no worker can be
// started (a host that refuses the worker script), the same function runs on
// the page's thread instead; the answer is the same.
import { wavPeaks, type WavPeaks } from '../../lib/wavPeaks';

type Pending = { resolve: (p: WavPeaks) => void; reject: (e: Error) => void; bytes: Blob };

let worker: Worker | null = null;
let workerBroken = false;
let nextId = 1;
const pending = new Map<number, Pending>();
// A worker that does not say it started within this time is taken for one
// that never will (a host may fail it without an error event); its work
// comes back here.
const START_WAIT_MS = 2000;
let started = false;
let silenceTimer: ReturnType<typeof setTimeout> | null = null;

function onThread(bytes: Blob): Promise<WavPeaks> {
  return new Promise((resolve, reject) => {
    // A macrotask, so the caller's own work (starting playback) goes first.
    setTimeout(() => {
      bytes.arrayBuffer().then((buffer) => {
        try {
          resolve(wavPeaks(buffer));
        } catch (e) {
          reject(e instanceof Error ? e : new Error(String(e)));
        }
      }, reject);
    }, 0);
  });
}

// The worker failed as a whole: everything it still owed is done here.
function giveUpWorker() {
  if (silenceTimer !== null) clearTimeout(silenceTimer);
  silenceTimer = null;
  workerBroken = true;
  worker?.terminate();
  worker = null;
  const owed = [...pending.values()];
  pending.clear();
  for (const p of owed) onThread(p.bytes).then(p.resolve, p.reject);
}

function startWorker(): Worker | null {
  if (workerBroken || typeof Worker === 'undefined') return null;
  if (worker) return worker;
  try {
    // A classic worker (the build bundles it as one plain script): WebKitGTK
    // never starts a module worker from the page's own scheme, nor says so.
    worker = new Worker(new URL('../../workers/wavPeaks.worker.ts', import.meta.url));
  } catch {
    workerBroken = true;
    return null;
  }
  worker.onmessage = (e: MessageEvent<{ ready?: true; id: number; peaks?: WavPeaks; error?: string }>) => {
    started = true;
    if (silenceTimer !== null) clearTimeout(silenceTimer);
    silenceTimer = null;
    if (e.data.ready) return;
    const p = pending.get(e.data.id);
    if (!p) return;
    pending.delete(e.data.id);
    if (e.data.peaks) p.resolve(e.data.peaks);
    else p.reject(new Error(e.data.error ?? 'the file could not be decoded'));
  };
  worker.onerror = (e) => {
    e.preventDefault();
    giveUpWorker();
  };
  return worker;
}

/**
 * The peaks of the file in `bytes`. A blob passes to the worker as a handle,
 * so the media element can play the same blob meanwhile.
 */
export function decodePeaks(bytes: Blob): Promise<WavPeaks> {
  const w = startWorker();
  if (!w) return onThread(bytes);
  return new Promise((resolve, reject) => {
    const id = nextId++;
    // Kept until the worker answers, in case it dies and the work comes back here.
    pending.set(id, { resolve, reject, bytes });
    w.postMessage({ id, bytes });
    if (!started && silenceTimer === null) silenceTimer = setTimeout(giveUpWorker, START_WAIT_MS);
  });
}
