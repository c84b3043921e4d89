// Which files a drag out of the window carries. Every path is checked on
// disk at once (the checks travel together, so the drag can still start
// while the mouse button is held); files found gone are reported so the
// list can mark them, files whose check failed are left out, and only files
// found on disk are ever dragged.

export type ExistenceCheck = (path: string) => Promise<boolean>;

export interface DragPlan {
  /** Paths to drag, in list order. */
  kept: string[];
  /** Paths the checks found gone from disk. */
  gone: string[];
  /** The error message to show, or null. */
  message: string | null;
}

/** Pixels the pointer must travel from the press before a drag begins. */
export const DRAG_THRESHOLD = 5;

export function pastThreshold(from: { x: number; y: number }, to: { x: number; y: number }): boolean {
  return Math.hypot(to.x - from.x, to.y - from.y) > DRAG_THRESHOLD;
}

export async function planDrag(paths: readonly string[], exists: ExistenceCheck): Promise<DragPlan> {
  const answers = await Promise.all(
    paths.map((path) =>
      exists(path).then(
        (found) => (found ? 'kept' : 'gone'),
        () => 'unreadable' as const,
      ),
    ),
  );
  const kept = paths.filter((_, i) => answers[i] === 'kept');
  const gone = paths.filter((_, i) => answers[i] === 'gone');
  const unreadable = answers.some((a) => a === 'unreadable');
  let message: string | null = null;
  if (kept.length === 0) {
    message = unreadable ? 'These files could not be read from disk.' : 'None of these files are on disk.';
  } else if (kept.length < paths.length) {
    message = `${paths.length - kept.length} file(s) skipped: not on disk or could not be read.`;
  }
  return { kept, gone, message };
}
