// What the files store derives from the whole list: the listed ids and where
// each stands, the sums of durations and sizes, and a selection's size.
// Each is worked out once per list and then kept up over the rows a running
// scan appends, so that a batch of rows costs what the batch costs. A list is
// a plain array that is either replaced or grown at its end, never changed
// inside; a row's id, duration and size never change in place.
import type { FileDto } from '../api/records';

export interface ListSums {
  ids: Set<number>;
  /** Where each listed id stands. */
  at: Map<number, number>;
  duration: number;
  size: number;
}

export function listTally() {
  let sumsOf: FileDto[] | null = null;
  let summed = 0;
  let sums: ListSums = { ids: new Set(), at: new Map(), duration: 0, size: 0 };

  let sizeRows: FileDto[] | null = null;
  let sizeSelection: ReadonlySet<number> | null = null;
  let sized = 0;
  let selectedSum = 0;

  /** The sums of the list, counting only rows added since the last call. */
  function of(rows: FileDto[]): ListSums {
    if (sumsOf !== rows) {
      sumsOf = rows;
      summed = 0;
      sums = { ids: new Set(), at: new Map(), duration: 0, size: 0 };
    }
    for (; summed < rows.length; summed++) {
      const f = rows[summed];
      sums.ids.add(f.id);
      if (!sums.at.has(f.id)) sums.at.set(f.id, summed);
      sums.duration += f.duration ?? 0;
      sums.size += f.fileSize ?? 0;
    }
    return sums;
  }

  /** The rows of a batch that are not listed yet, each id once, in batch order. */
  function admit(rows: FileDto[], batch: readonly FileDto[]): FileDto[] {
    const listed = of(rows).ids;
    const taken = new Set<number>();
    const fresh: FileDto[] = [];
    for (const f of batch) {
      if (listed.has(f.id) || taken.has(f.id)) continue;
      taken.add(f.id);
      fresh.push(f);
    }
    return fresh;
  }

  /** Sum of `fileSize` over the listed rows whose id is selected (a missing size counts 0). */
  function selectedSize(rows: FileDto[], selected: ReadonlySet<number>): number {
    if (selected.size === 0) return 0;
    if (sizeRows !== rows || sizeSelection !== selected) {
      sizeRows = rows;
      sizeSelection = selected;
      sized = 0;
      selectedSum = 0;
    }
    for (; sized < rows.length; sized++) {
      const f = rows[sized];
      if (selected.has(f.id)) selectedSum += f.fileSize ?? 0;
    }
    return selectedSum;
  }

  return { of, admit, selectedSize };
}
