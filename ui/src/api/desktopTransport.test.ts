// The desktop window's transport (src/shell/gtk/desktop-transport.js) run in
// the test window with a message handler and a fetch of the test's own: a
// short answer comes through the handler, a long one is fetched once from
// the URL the host names, and both settle to the same value; a fetch that
// fails rejects the call with a text saying so. Taking the tooltip down is a
// message of its own, not a command.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

const source = readFileSync(resolve(__dirname, '../../../src/shell/gtk/desktop-transport.js'), 'utf8').replace(
  '$ASSET_PREFIX',
  JSON.stringify('http://127.0.0.1:9/TOKEN/'),
);

interface Transport {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  hideTooltip(): void;
}

const URL_OF_ANSWER = 'http://127.0.0.1:9/TOKEN/answer/0123abcd';
// Non-ASCII text, a line separator, quotes, backslashes, numbers and nesting.
const TEXT = JSON.stringify([
  { id: 1, name: 'kick é ✓ "1" \\ 🥁.wav', comment: 'Окно\u2028x', bpm: null, peaks: [0.5, -1e-7] },
  { id: 2, name: 'snare', tags: [{ id: 3, name: 'dark' }], is_favorite: true },
]);

type Reply = unknown;
type FetchFn = (url: string, init?: RequestInit) => Promise<Response>;

let replies: Reply[];
let posted: string[];
let fetched: { url: string; init?: RequestInit }[];
let fetchImpl: FetchFn;
let transport: Transport;

beforeEach(() => {
  replies = [];
  posted = [];
  fetched = [];
  fetchImpl = () => Promise.reject(new TypeError('no fetch expected'));
  const frame = document.createElement('iframe');
  document.body.appendChild(frame);
  const win = frame.contentWindow as Window & typeof globalThis & Record<string, unknown>;
  win.webkit = {
    messageHandlers: {
      tolvy: {
        postMessage: (message: string) => {
          posted.push(message);
          return Promise.resolve(replies.shift());
        },
      },
    },
  };
  win.fetch = ((url: string, init?: RequestInit) => {
    fetched.push({ url, init });
    return fetchImpl(url, init);
  }) as typeof fetch;
  new win.Function('window', 'globalThis', source)(win, win);
  transport = win.__TOLVY_TRANSPORT__ as Transport;
});

afterEach(() => {
  document.body.innerHTML = '';
});

const answerWith = (status: number, body: string): FetchFn => () => Promise.resolve(new Response(body, { status }));
const settled = (p: Promise<unknown>) =>
  p.then(
    (value) => ({ resolved: value }),
    (error: unknown) => ({ rejected: error }),
  );

describe('the desktop transport', () => {
  it('settles a fetched answer to the same value as the same text through the handler', async () => {
    replies.push([true, TEXT]);
    const inline = await transport.invoke('get_files', { filters: {} });
    replies.push([true, null, URL_OF_ANSWER]);
    fetchImpl = answerWith(200, TEXT);
    const viaFetch = await transport.invoke('get_files', { filters: {} });
    expect(viaFetch).toEqual(JSON.parse(TEXT));
    expect(viaFetch).toEqual(inline);
    expect(JSON.stringify(viaFetch)).toBe(TEXT);
    expect(posted).toEqual([
      JSON.stringify({ cmd: 'get_files', args: { filters: {} } }),
      JSON.stringify({ cmd: 'get_files', args: { filters: {} } }),
    ]);
    // One fetch, of the URL the host named, for the long answer alone.
    expect(fetched.map((f) => f.url)).toEqual([URL_OF_ANSWER]);
    expect(fetched[0].init).toMatchObject({ cache: 'no-store', credentials: 'omit' });
  });

  const cases: { name: string; reply: Reply; fetch?: FetchFn; outcome: { resolved: unknown } | { rejected: unknown } }[] = [
    { name: 'a short answer', reply: [true, '[1,"é"]'], outcome: { resolved: [1, 'é'] } },
    { name: 'a short error', reply: [false, '"invalid args: filters"'], outcome: { rejected: 'invalid args: filters' } },
    { name: 'a null answer', reply: [true, 'null'], outcome: { resolved: null } },
    { name: 'a long answer', reply: [true, null, URL_OF_ANSWER], fetch: answerWith(200, '[]'), outcome: { resolved: [] } },
    {
      name: 'a long error',
      reply: [false, null, URL_OF_ANSWER],
      fetch: answerWith(200, '"poisoned lock: another task failed inside"'),
      outcome: { rejected: 'poisoned lock: another task failed inside' },
    },
    {
      name: 'an answer spent or expired',
      reply: [true, null, URL_OF_ANSWER],
      fetch: answerWith(404, 'Not Found'),
      outcome: { rejected: 'The answer of the desktop host could not be fetched: HTTP 404' },
    },
    {
      name: 'a refused fetch',
      reply: [true, null, URL_OF_ANSWER],
      fetch: answerWith(403, 'Forbidden'),
      outcome: { rejected: 'The answer of the desktop host could not be fetched: HTTP 403' },
    },
    {
      name: 'a fetch that fails',
      reply: [true, null, URL_OF_ANSWER],
      fetch: () => Promise.reject(new TypeError('Load failed')),
      outcome: { rejected: 'The answer of the desktop host could not be fetched: Load failed' },
    },
    {
      name: 'a body cut off',
      reply: [true, null, URL_OF_ANSWER],
      fetch: () =>
        Promise.resolve({ ok: true, status: 200, text: () => Promise.reject(new TypeError('network connection was lost')) } as unknown as Response),
      outcome: { rejected: 'The answer of the desktop host could not be fetched: network connection was lost' },
    },
    { name: 'no answer (a page torn down)', reply: undefined, outcome: { rejected: 'The desktop host did not answer' } },
    { name: 'a URL that is not text', reply: [true, null, 5], outcome: { rejected: 'The desktop host did not answer' } },
  ];
  it.each(cases)('settles $name', async ({ reply, fetch, outcome }) => {
    replies.push(reply);
    if (fetch) fetchImpl = fetch;
    expect(await settled(transport.invoke('get_files', { filters: {} }))).toEqual(outcome);
    expect(fetched.length).toBe(fetch ? 1 : 0);
  });

  it('asks the host to take the tooltip down in a message of its own, not a command', async () => {
    replies.push([true, 'null']);
    transport.hideTooltip();
    await Promise.resolve();
    expect(posted).toEqual([JSON.stringify({ hideTooltip: true })]);
    expect(posted.some((m) => 'cmd' in JSON.parse(m))).toBe(false);
  });
});
