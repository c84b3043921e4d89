// Path containment of folders and the texts shown after scans and tempo jobs.
import type { ScanSummary, TempoJobSummary } from '../api/records';

/** True when `path` is `root` or lies inside it (exact, case-sensitive). */
export function isSameOrInside(root: string, path: string): boolean {
  if (root === path) return true;
  const sep = root.includes('\\') ? '\\' : '/';
  const prefix = root.endsWith(sep) ? root : root + sep;
  return path.startsWith(prefix);
}

/** The longest candidate that holds the path (the first of equal lengths); null when none. */
export function nearestContainingRoot(candidates: readonly string[], path: string): string | null {
  let best: string | null = null;
  for (const c of candidates) {
    if (isSameOrInside(c, path) && (best === null || c.length > best.length)) best = c;
  }
  return best;
}

/** Equal to the path or below it, whichever separator follows. */
export function isWithin(root: string, path: string): boolean {
  return path === root || path.startsWith(root + '/') || path.startsWith(root + '\\');
}

export interface ToastText {
  text: string;
  kind: 'error' | 'success';
}

const subject = (n: number, one: string, many: string) => (n === 1 ? one : `${n} ${many}`);

/** The message after a scan or a missing-flag change; null for a failed scan or nothing to say. */
export function scanSummaryToast(summary: Partial<ScanSummary>): ToastText | null {
  if (summary.failed === true) return null;
  const marked = summary.markedMissing ?? 0;
  const restored = summary.restored ?? 0;
  const unreadable = summary.unreadableAreas ?? 0;
  const skipped = summary.excludedFoldersSkipped ?? 0;
  const sentences: string[] = [];
  if (marked > 0) sentences.push(`${subject(marked, '1 file is', 'files are')} no longer on disk — moved to Missing.`);
  if (restored > 0) sentences.push(`${subject(restored, '1 file is', 'files are')} back on disk — returned to the list.`);
  if (unreadable > 0) sentences.push('Some folders could not be read, so missing files were not updated.');
  if (skipped > 0) sentences.push(`${subject(skipped, '1 excluded folder was', 'excluded folders were')} skipped.`);
  if (sentences.length === 0) return null;
  return { text: sentences.join(' '), kind: marked > 0 || unreadable > 0 ? 'error' : 'success' };
}

/** A count in the user's number format with its noun, singular for exactly one. */
export function countedNoun(n: number, noun: string): string {
  return n === 1 ? `1 ${noun}` : `${n.toLocaleString()} ${noun}s`;
}

/** The message after a tempo estimation. */
export function tempoSummaryToast(summary: TempoJobSummary): string {
  if (summary.cancelled) return `Tempo estimation stopped — ${countedNoun(summary.updated, 'loop')} got a tempo so far.`;
  if (summary.total === 0) return 'No loops without a tempo in this folder.';
  if (summary.updated === 0) {
    return `Checked ${countedNoun(summary.processed, 'file')}, none got a clear tempo from the sound.`;
  }
  return `Estimated a tempo from the sound for ${countedNoun(summary.updated, 'loop')} of ${countedNoun(summary.processed, 'file')} checked.`;
}

/** The message after the start-up tempo-tag read; null when it changed nothing. */
export function backfillToast(updated: number): string | null {
  return updated > 0 ? `Tempo read from tags in ${countedNoun(updated, 'file')}` : null;
}
