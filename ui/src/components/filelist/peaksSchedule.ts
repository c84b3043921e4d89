// When the list asks for the mini waveforms of its drawn rows: at once when
// the rows change after a quiet spell (a first view, a jump), and otherwise
// only once the rows have stopped changing for `settleMs`, so a continuous
// scroll asks once at its start and once where it comes to rest, never once
// per frame.

export interface PeaksSchedule {
  /** The drawn rows' ids changed. */
  drawn(ids: number[]): void;
  /** Drops a pending request. */
  stop(): void;
}

export const PEAKS_SETTLE_MS = 120;

export function createPeaksSchedule(request: (ids: number[]) => void, settleMs = PEAKS_SETTLE_MS): PeaksSchedule {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let pending: number[] | null = null;
  let lastKey = '';

  function settle() {
    timer = null;
    const ids = pending;
    pending = null;
    if (ids) request(ids);
  }

  return {
    drawn(ids) {
      const key = ids.join(',');
      if (key === lastKey) return;
      lastKey = key;
      if (timer === null) {
        if (ids.length > 0) request(ids);
      } else {
        clearTimeout(timer);
        pending = ids.length > 0 ? ids : null;
      }
      timer = setTimeout(settle, settleMs);
    },
    stop() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      pending = null;
    },
  };
}
