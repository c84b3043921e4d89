// The hosts' page bridge (src/shell/host/bridge.js) run in the test window
// with a transport of the test's own: events the host sends before the page
// listens reach the page's first listeners, in the order sent; taking the
// window's tooltip down goes to the transport, not as a command.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { TolvyIpc } from './bridge';

const source = readFileSync(resolve(__dirname, '../../../src/shell/host/bridge.js'), 'utf8');

let deliver: (event: string, payload: unknown) => void;
let answers: { cmd: string; resolve: (v: unknown) => void }[];
let ipc: TolvyIpc;
let invoked: string[];
let tooltipHides: number;

beforeEach(() => {
  answers = [];
  invoked = [];
  tooltipHides = 0;
  let nextId = 1;
  (globalThis as Record<string, unknown>).__TOLVY_TRANSPORT__ = {
    invoke: (cmd: string) => {
      invoked.push(cmd);
      return cmd === 'plugin:event|listen'
        ? new Promise((r) => answers.push({ cmd, resolve: () => r(nextId++) }))
        : Promise.resolve(null);
    },
    connect: (d: typeof deliver) => {
      deliver = d;
    },
    hideTooltip: () => {
      tooltipHides += 1;
    },
    convertFileSrc: (p: string) => p,
  };
  // The bridge defines a fixed property; each test gets a window of its own.
  const frame = document.createElement('iframe');
  document.body.appendChild(frame);
  const win = frame.contentWindow as Window & typeof globalThis;
  (win as unknown as Record<string, unknown>).__TOLVY_TRANSPORT__ = (globalThis as Record<string, unknown>).__TOLVY_TRANSPORT__;
  new win.Function('window', 'globalThis', source)(win, win);
  ipc = win.__TOLVY_IPC__!;
});

afterEach(() => {
  document.body.innerHTML = '';
});

const tick = () => new Promise((r) => setTimeout(r, 0));
const settleListens = async () => {
  await tick();
  for (const a of answers.splice(0)) a.resolve(null);
  await tick();
};

describe('the page bridge', () => {
  it('hands events sent before the page listened to its first listeners, in order', async () => {
    deliver('job-progress', 1);
    deliver('job-done', 2);
    deliver('job-progress', 3);
    deliver('nobody', 0);
    const got: string[] = [];
    const a = ipc.listen('job-progress', (e) => got.push(`progress ${e.payload}`));
    const b = ipc.listen('job-done', (e) => got.push(`done ${e.payload}`));
    // While a listen is in flight even a heard event waits its turn.
    await settleListens();
    await Promise.all([a, b]);
    expect(got).toEqual(['progress 1', 'done 2', 'progress 3']);
    deliver('job-done', 4);
    expect(got).toEqual(['progress 1', 'done 2', 'progress 3', 'done 4']);

    // An event nobody heard waits for a later first listener of its name.
    const late: unknown[] = [];
    const c = ipc.listen('nobody', (e) => late.push(e.payload));
    await settleListens();
    await c;
    expect(late).toEqual([0]);
  });

  it('keeps events in order while a listen call is in flight', async () => {
    const got: unknown[] = [];
    const first = ipc.listen('tick', (e) => got.push(e.payload));
    await settleListens();
    await first;
    const second = ipc.listen('tock', (e) => got.push(e.payload));
    deliver('tick', 1);
    deliver('tock', 2);
    deliver('tick', 3);
    expect(got).toEqual([]);
    await settleListens();
    await second;
    expect(got).toEqual([1, 2, 3]);
  });

  it('hands the page\'s tooltip request to the transport, not as a command', () => {
    ipc.hideTooltip();
    ipc.hideTooltip();
    expect(tooltipHides).toBe(2);
    expect(invoked).toEqual([]);
  });
});
