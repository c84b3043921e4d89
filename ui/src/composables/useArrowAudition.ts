// The arrow keys at a musician's pace. A press hands the row it lands on to
// the player first, which sets the media element's source and starts it in
// the key's own handler; the selection itself (the list's highlight and
// scroll, the inspector, the status bar, the levels and the waveforms that
// follow it) is made once the sound has started, so none of that work sits
// on the page's thread between the key and the media element's `playing`.
// Presses that come before the sound started move on from the row pressed
// last, so each lands where a plain selection would have.
import { toRaw } from 'vue';
import type { FileDto } from '../api/records';

export interface ArrowAuditionTargets {
  /** The listed rows. */
  rows(): readonly FileDto[];
  activeFile(): FileDto | null;
  /** The index a step from `from` lands on (the files store's `stepTarget`). */
  stepTarget(step: number, from: number): number;
  activeIndex(): number;
  /** Selects the row as a plain click would. */
  selectFile(index: number): void;
  scrollActiveIntoView(): void;
  /**
   * Hands the player the row about to be selected; false when it does not
   * start it ahead (no autoplay, the row it already has, a missing row).
   * `shown` is called once the row's sound started, or its load failed or
   * gave up waiting, before the player reports anything.
   */
  cue(row: FileDto, shown: () => void): boolean;
  /** The selection the player was cued for did not come: it follows the active file again. */
  uncue(): void;
}

interface Pending {
  row: FileDto;
  /** The active file when the first of these presses came; another one means the user moved elsewhere. */
  activeBefore: FileDto | null;
}

export function useArrowAudition(t: ArrowAuditionTargets) {
  let pending: Pending | null = null;

  const indexOf = (row: FileDto) => {
    const id = row.id;
    return toRaw(t.rows()).findIndex((f) => f.id === id);
  };

  function show(p: Pending) {
    if (pending !== p) return;
    pending = null;
    const index = indexOf(p.row);
    // Another selection came meanwhile (a click, a deletion, the player's own
    // step), or the row left the list: the player goes with what is active.
    if (t.activeFile() !== p.activeBefore || index < 0) {
      t.uncue();
      return;
    }
    t.selectFile(index);
    t.scrollActiveIntoView();
  }

  function navigate(step: number) {
    let from = t.activeIndex();
    let activeBefore = t.activeFile();
    const previous = pending;
    if (previous) {
      const at = indexOf(previous.row);
      if (at >= 0 && t.activeFile() === previous.activeBefore) {
        from = at;
        activeBefore = previous.activeBefore;
      } else {
        pending = null;
        t.uncue();
      }
    }
    const index = t.stepTarget(step, from);
    const row = t.rows()[index];
    if (!row) return;
    // At either end of the list: the row pressed last stays, still on its way.
    if (pending && pending.row === row) return;
    const mine: Pending = { row, activeBefore };
    // Set before the cue: a player that gives up at once shows it at once.
    pending = mine;
    if (t.cue(row, () => show(mine))) return;
    // Nothing started ahead: the selection is made at once.
    if (pending === mine) pending = null;
    t.selectFile(index);
    t.scrollActiveIntoView();
  }

  /** Makes a selection still waiting for its sound now (before a key that acts on the active file). */
  function flush() {
    if (pending) show(pending);
  }

  return { navigate, flush };
}
