// The page's one subscriber to the core's events: the nine events of the
// background jobs (scan, tempo estimation, the start-up tempo-tag read),
// each taken in order. A job's progress goes to the stores here; what its
// end changes in the library is followed up by ./library. Components and
// stores never listen to the core themselves.
import { getActivePinia, type Pinia } from 'pinia';
import { isDesktopShell } from '../api/bridge';
import { coreEventNames, listenEvent, type EventMap } from '../api/events';
import type { ScanProgress, TempoJobProgress } from '../api/records';
import { useFilesStore } from '../stores/files';
import { useFoldersStore } from '../stores/folders';
import { useToastStore } from '../stores/toast';
import { backfillDone, missingChanged, scanDone, tempoDone } from './library';

type Reactions = { [E in (typeof coreEventNames)[number]]: (payload: EventMap[E]) => unknown };

function reactionsFor(pinia: Pinia): Reactions {
  const files = useFilesStore(pinia);
  const folders = useFoldersStore(pinia);
  const toast = useToastStore(pinia);
  // Scan batches are shown at most every PROGRESS_GAP_MS: a batch that
  // comes after a pause is applied at once, those that come sooner wait
  // together and are applied in one frame, the rows of every batch in order
  // and the progress numbers of the newest only. A fast scan then costs the
  // page a few redraws a second, whatever the number of batches, and input
  // (a click on Cancel) stays prompt. Every other event keeps its place
  // after the batches before it; when it has to bring waiting batches on
  // screen itself, it runs a frame later, so their progress is seen.
  type Step = { progress: ScanProgress; rows: ScanProgress['files'][] } | { react: () => unknown };
  const steps: Step[] = [];
  let shownAt = Number.NEGATIVE_INFINITY;
  let gapTimer: ReturnType<typeof setTimeout> | null = null;
  let showing = false;

  function apply(step: { progress: ScanProgress; rows: ScanProgress['files'][] }) {
    shownAt = performance.now();
    folders.showProgress(step.progress);
    for (const batch of step.rows) files.appendBatch(batch);
  }

  function pump() {
    while (steps.length > 0 && !showing) {
      const head = steps[0];
      if ('progress' in head) {
        const eventBehind = steps.length > 1;
        const due = shownAt + PROGRESS_GAP_MS - performance.now();
        if (!eventBehind && due > 0) {
          if (gapTimer === null) {
            gapTimer = setTimeout(() => {
              gapTimer = null;
              nextFrame(pump);
            }, due);
          }
          return;
        }
        steps.shift();
        apply(head);
        if (eventBehind) {
          // Drawn before the event that follows it (a done event clears it).
          showing = true;
          afterPaint(() => {
            showing = false;
            pump();
          });
        }
        continue;
      }
      steps.shift();
      head.react();
    }
  }

  function holdProgress(p: ScanProgress) {
    // The job shows as running at once: Rescan gives way to Cancel, and no
    // second job can be started in between.
    folders.markScanning();
    const last = steps[steps.length - 1];
    const rows = p.files.length > 0 ? [p.files] : [];
    if (last && 'progress' in last) {
      last.progress = p;
      last.rows.push(...rows);
    } else {
      steps.push({ progress: p, rows });
    }
    pump();
  }

  /** Every other event comes after the batches before it. */
  function inOrder<P>(name: string, reaction: (payload: P) => unknown): (payload: P) => unknown {
    return (payload) => {
      const failed = (e: unknown) => console.error(`tolvy: the ${name} reaction failed`, e);
      steps.push({
        react: () => {
          try {
            Promise.resolve(reaction(payload)).catch(failed);
          } catch (e) {
            failed(e);
          }
        },
      });
      pump();
    };
  }

  return {
    'scan-progress': holdProgress,
    'scan-done': inOrder('scan-done', scanDone),
    'scan-error': inOrder('scan-error', (message: string) => toast.show(`Scan failed: ${message}`, 'error')),
    'missing-changed': inOrder('missing-changed', missingChanged),
    'tempo-progress': inOrder('tempo-progress', (p: TempoJobProgress) =>
      folders.showProgress({ scanned: p.processed, total: p.total, files: [] }),
    ),
    'tempo-done': inOrder('tempo-done', tempoDone),
    'tempo-error': inOrder('tempo-error', (message: string) => toast.show(`Tempo estimation failed: ${message}`, 'error')),
    'acid-backfill-progress': inOrder('acid-backfill-progress', (p: TempoJobProgress) => {
      if (p.total > 0 && p.processed < p.total) folders.showProgress({ scanned: p.processed, total: p.total, files: [] });
      else folders.clearProgress();
    }),
    'acid-backfill-done': inOrder('acid-backfill-done', backfillDone),
  };
}

// The least time between two showings of scan progress.
const PROGRESS_GAP_MS = 200;

// Once the next frame has been drawn.
function afterPaint(run: () => void) {
  nextFrame(() => setTimeout(run, 0));
}

// The next frame, or a short wait where frames do not come (a hidden page).
const FRAME_FALLBACK_MS = 100;
function nextFrame(run: () => void) {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    clearTimeout(timer);
    run();
  };
  const timer = setTimeout(once, FRAME_FALLBACK_MS);
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(once);
}

const listening = new WeakMap<Pinia, Promise<void>>();

/**
 * Subscribes to the nine events, all asked for in one go in this order,
 * once per page (a second call gives the first call's promise). Inside the
 * desktop shell only. Job starts wait for the promise, so events held for
 * the page reach the stores before anything else starts a job.
 */
export function listenToCore(pinia: Pinia = getActivePinia()!): Promise<void> {
  const known = listening.get(pinia);
  if (known) return known;
  const folders = useFoldersStore(pinia);
  let ready: Promise<void>;
  if (!isDesktopShell()) {
    ready = Promise.resolve();
  } else {
    const reactions = reactionsFor(pinia);
    const pending = coreEventNames.map((name) =>
      listenEvent(name, (payload) => {
        const run = reactions[name] as (p: unknown) => unknown;
        Promise.resolve(run(payload)).catch((e) => console.error(`tolvy: the ${name} reaction failed`, e));
      }),
    );
    ready = Promise.all(pending).then(
      () => undefined,
      (e) => console.error('tolvy: could not listen to the core', e),
    );
  }
  listening.set(pinia, ready);
  folders.waitForListeners(ready);
  return ready;
}
