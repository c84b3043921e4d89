import { describe, expect, it } from 'vitest';
import { createBytesCache, type BytesLimits } from './bytesCache';

const flush = async () => {
  for (let i = 0; i < 6; i++) await Promise.resolve();
};

// A network of named files; each request is recorded with its abort signal,
// and answers only when the test says so (or at once).
function fakeNet(opts: { holdAnswers?: boolean } = {}) {
  const requests: { url: string; signal: AbortSignal; answer: () => void }[] = [];
  const fn = (async (input: string | URL | Request, init?: RequestInit) => {
    const url = String(input);
    let answer!: () => void;
    const answered = new Promise<void>((r) => (answer = r));
    requests.push({ url, signal: init!.signal!, answer });
    if (opts.holdAnswers) await answered;
    if (init?.signal?.aborted) throw new DOMException('aborted', 'AbortError');
    if (url.includes('gone')) return new Response('no', { status: 404 });
    return new Response(new Blob([url]));
  }) as typeof fetch;
  return { fn, requests, urls: () => requests.map((r) => r.url) };
}

const limits: BytesLimits = { files: 3, bytes: 1000, fileBytes: 600, maxAgeMs: 10_000 };

describe('the bytes kept near the selection', () => {
  it.each([
    ['fetches the neighbours ahead, never the player\'s own file', [['b', 100], ['c', 100]], ['b', 'c']],
    ['stops at the number of files (the player\'s own one counts)', [['b', 10], ['c', 10], ['d', 10]], ['b', 'c']],
    ['skips a file too large for its share and takes the next', [['big', 700], ['c', 100]], ['c']],
    ['skips a file whose size is unknown', [['b', null], ['c', 100]], ['c']],
    ['stops adding at the total of bytes', [['b', 600], ['c', 500]], ['b']],
  ] as [string, [string, number | null][], string[]][])('%s', async (_name, around, fetched) => {
    const net = fakeNet();
    const cache = createBytesCache(net.fn, limits);
    await cache.get('a');
    cache.keep([{ url: 'a', size: null }, ...around.map(([url, size]) => ({ url, size }))]);
    await flush();
    expect(net.urls()).toEqual(['a', ...fetched]);
    expect(cache.urls()).toEqual(['a', ...fetched]);
  });

  it('hands kept bytes out without a second request', async () => {
    const net = fakeNet();
    const cache = createBytesCache(net.fn, limits);
    cache.keep([{ url: 'a', size: null }, { url: 'b', size: 10 }]);
    const blob = await cache.get('b');
    expect(await blob.text()).toBe('b');
    expect(await (await cache.get('b')).text()).toBe('b');
    expect(net.urls()).toEqual(['b']);
  });

  it('drops what is no longer near, aborting a fetch still running, and fetches it anew when asked', async () => {
    const net = fakeNet({ holdAnswers: true });
    const cache = createBytesCache(net.fn, limits);
    cache.keep([{ url: 'a', size: null }, { url: 'b', size: 10 }, { url: 'c', size: 10 }]);
    // The selection moved on: b stays (now the player's file), c is far.
    cache.keep([{ url: 'b', size: null }, { url: 'd', size: 10 }]);
    expect(net.requests.find((r) => r.url === 'c')!.signal.aborted).toBe(true);
    expect(net.requests.find((r) => r.url === 'b')!.signal.aborted).toBe(false);
    expect(cache.urls()).toEqual(['b', 'd']);
    for (const r of net.requests) r.answer();
    await flush();
    const again = cache.get('c');
    net.requests[net.requests.length - 1]!.answer();
    expect(await (await again).text()).toBe('c');
    expect(net.urls()).toEqual(['b', 'c', 'd', 'c']);
  });

  it('keeps no failed fetch and nothing older than its age', async () => {
    const net = fakeNet();
    let clock = 0;
    const cache = createBytesCache(net.fn, limits, () => clock);
    await expect(cache.get('gone')).rejects.toThrow('404');
    await flush();
    expect(cache.urls()).toEqual([]);
    await expect(cache.get('gone')).rejects.toThrow('404');
    await cache.get('a');
    clock = 9_000;
    await cache.get('a');
    clock = 10_001;
    await cache.get('a');
    expect(net.urls()).toEqual(['gone', 'gone', 'a', 'a']);
  });

  it('forgets a file and clears everything on request', async () => {
    const net = fakeNet();
    const cache = createBytesCache(net.fn, limits);
    cache.keep([{ url: 'a', size: null }, { url: 'b', size: 10 }, { url: 'c', size: 10 }]);
    cache.forget('b');
    expect(cache.urls()).toEqual(['c']);
    cache.clear();
    expect(cache.urls()).toEqual([]);
    await cache.get('c');
    expect(net.urls()).toEqual(['b', 'c', 'c']);
  });
});
