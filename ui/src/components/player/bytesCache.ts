// The bytes of the file in the player and of the rows next to it, fetched
// once through the asset route and kept as blobs, so an arrow press finds the
// next file already here. Bounded by a number of files and a total of bytes;
// a file too large for its share is never fetched ahead, only when it is
// played. An entry lives while it stays near the selection and no longer than
// a short age, so a file changed on disk is fetched again soon.

export interface BytesLimits {
  /** Files kept at most, the one in the player included. */
  files: number;
  /** Bytes kept at most over all files fetched ahead. */
  bytes: number;
  /** A file above this size is never fetched ahead. */
  fileBytes: number;
  /** An entry older than this is fetched again. */
  maxAgeMs: number;
}

export const PREFETCH_LIMITS: BytesLimits = {
  files: 4,
  bytes: 48 * 1024 * 1024,
  fileBytes: 16 * 1024 * 1024,
  maxAgeMs: 60_000,
};

/** A file wanted near the selection: its asset URL and its size on disk, when the library knows it. */
export interface WantedFile {
  url: string;
  size: number | null;
}

interface Entry {
  bytes: Promise<Blob>;
  /** The bytes once they are here. */
  blob: Blob | null;
  abort: AbortController;
  /** Declared size until the bytes are here, then the blob's own. */
  size: number;
  at: number;
}

export interface BytesCache {
  /** The bytes of `url`: kept ones when fresh, else a new fetch (kept too). */
  get(url: string): Promise<Blob>;
  /**
   * Keeps exactly these files, in order of priority: everything else is
   * dropped (a running fetch is aborted), and the ones missing are fetched
   * while the bounds allow. The first is the file in the player, kept
   * whatever its size.
   */
  keep(wanted: WantedFile[]): void;
  /** The kept bytes of `url` when they are already here, so they can be used in the same turn. */
  peek(url: string): Blob | null;
  /** Whether fresh bytes of `url` are kept (or on their way). */
  has(url: string): boolean;
  /** Drops what is kept for `url`. */
  forget(url: string): void;
  clear(): void;
  /** The URLs kept or being fetched, oldest first (for tests and the bench). */
  urls(): string[];
}

export function createBytesCache(
  fetchFn: typeof fetch,
  limits: BytesLimits = PREFETCH_LIMITS,
  now: () => number = () => Date.now(),
): BytesCache {
  const entries = new Map<string, Entry>();

  function drop(url: string) {
    const e = entries.get(url);
    if (!e) return;
    entries.delete(url);
    e.abort.abort();
  }

  function start(url: string, size: number): Entry {
    const abort = new AbortController();
    const entry: Entry = { bytes: Promise.resolve(new Blob()), blob: null, abort, size, at: now() };
    entry.bytes = fetchFn(url, { signal: abort.signal }).then((r) => {
      if (!r.ok) throw new Error(`asset answered ${r.status}`);
      // Kept as a blob: the media element and the worker both take it as it
      // is, so the page's thread never copies the bytes.
      return r.blob();
    });
    entry.bytes.then(
      (blob) => {
        entry.blob = blob;
        if (entries.get(url) === entry) entry.size = blob.size;
      },
      // A failed fetch is never kept: the next ask tries again.
      () => {
        if (entries.get(url) === entry) entries.delete(url);
      },
    );
    entries.set(url, entry);
    return entry;
  }

  function fresh(url: string): Entry | null {
    const e = entries.get(url);
    if (!e) return null;
    if (now() - e.at > limits.maxAgeMs) {
      drop(url);
      return null;
    }
    return e;
  }

  const total = () => [...entries.values()].reduce((sum, e) => sum + e.size, 0);

  return {
    get(url) {
      const e = fresh(url) ?? start(url, 0);
      return e.bytes;
    },
    keep(wanted) {
      const urls = new Set(wanted.map((w) => w.url));
      for (const url of [...entries.keys()]) if (!urls.has(url)) drop(url);
      for (const [i, w] of wanted.entries()) {
        if (fresh(w.url)) continue;
        if (i === 0) continue; // the player's own file is fetched by its load
        if (entries.size >= limits.files) break;
        if (w.size === null || !(w.size > 0) || w.size > limits.fileBytes) continue;
        if (total() + w.size > limits.bytes) continue;
        start(w.url, w.size);
      }
    },
    peek: (url) => fresh(url)?.blob ?? null,
    has: (url) => fresh(url) !== null,
    forget: drop,
    clear() {
      for (const url of [...entries.keys()]) drop(url);
    },
    urls: () => [...entries.keys()],
  };
}
