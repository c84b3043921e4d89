// "The latest answer wins": the page's one guard against answers that arrive
// after a newer request was sent, or after what they would fill was dropped.
// A request takes a check when it is sent and applies its answer only while
// the check still holds.

export interface LatestAnswer {
  /** A new request: every older one is stale from now on. */
  next(): () => boolean;
  /** A request that joins the current ones: stale only after the next `next` or `drop`. */
  current(): () => boolean;
  /** Every request sent so far is stale. */
  drop(): void;
  /** How many requests and drops there were (0 before the first). */
  readonly count: number;
}

export function latestAnswer(): LatestAnswer {
  let generation = 0;
  const checkFor = (mine: number) => () => mine === generation;
  return {
    next() {
      generation += 1;
      return checkFor(generation);
    },
    current() {
      return checkFor(generation);
    },
    drop() {
      generation += 1;
    },
    get count() {
      return generation;
    },
  };
}
