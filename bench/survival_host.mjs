// The loopback host against clients that would exhaust it, at the sizes of
// its targets, with the figures printed:
//   1,100 connections at a descriptor limit of 1,024, then a page call;
//   the page's calls while 4 connections send bodies of 1-byte chunks,
//   against the same calls on a quiet host (the reference of this run);
//   an event reader that never reads while 1,000 events of 1 MiB go out
//   (the memory a stalled reader of a 100,000-file scan would pin, and more);
//   3,000 dialogs waiting at once (memory and threads).
// Run from the repository: node bench/survival_host.mjs (TOLVY_BIN picks the
// binary). Exits 1 when a target is missed; the pass/fail parts are also
// tests (tests/e2e/limits-survival.test.mjs).
import { startTolvy } from '../tests/e2e/support.mjs';
import {
  eventStream,
  idleConnections,
  largeEvents,
  oneByteChunkers,
  pageCall,
  pageCallsFor,
  pendingDialogs,
  quantile,
  rssOf,
  stalledEventStream,
  startTolvyWithLimit,
  threadsOf,
} from '../tests/e2e/abuse.mjs';

const MiB = 1024 * 1024;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ms = (v) => `${v.toFixed(1)} ms`;
const mb = (b) => `${(b / MiB).toFixed(1)} MB`;
let failed = false;
function target(name, ok, figure) {
  console.log(`${ok ? 'PASS' : 'FAIL'}  ${name}: ${figure}`);
  if (!ok) failed = true;
}

async function descriptors() {
  const host = await startTolvyWithLimit(1024, 1024);
  try {
    const flood = await idleConnections(host, 1100);
    const call = await pageCall(host, 'get_setting', { key: 'theme' }, undefined, 10_000);
    target('1,100 connections at 1,024 descriptors, then a page call', call.status === 200 && call.ms < 1000,
      `status ${call.status}, ${ms(call.ms)} (target < 1 s)`);
    flood.close();
  } finally {
    await host.stop();
  }
}

async function oneByteChunks() {
  const host = await startTolvy();
  try {
    const quiet = await pageCallsFor(host, 3000);
    const chunkers = oneByteChunkers(host, 4);
    await sleep(300);
    const busy = await pageCallsFor(host, 5000);
    chunkers.stop();
    const p99 = quantile(busy, 0.99);
    target('page calls while 4 connections send 1-byte chunks', p99 < 100,
      `p99 ${ms(p99)} over ${busy.length} calls (quiet p99 ${ms(quantile(quiet, 0.99))}, ratio ${(p99 / quantile(quiet, 0.99)).toFixed(1)}x; target < 100 ms); ${mb(chunkers.state.bytes)} sent, ${chunkers.state.cut} bodies cut`);
  } finally {
    await host.stop();
  }
}

async function stalledReader() {
  const host = await startTolvy();
  try {
    const stalled = stalledEventStream(host);
    await sleep(200);
    const before = rssOf(host.pid);
    let peak = before;
    const sampler = setInterval(() => {
      peak = Math.max(peak, rssOf(host.pid));
    }, 20);
    await largeEvents(host, 1000, MiB);
    await sleep(500);
    clearInterval(sampler);
    stalled.resume();
    const dropped = await Promise.race([stalled.closed.then(() => true), sleep(3000).then(() => false)]);
    stalled.destroy();
    target('a stalled event reader while 1,000 events of 1 MiB go out', peak - before < 50 * MiB,
      `peak growth ${mb(peak - before)}, after ${mb(rssOf(host.pid) - before)} (target < 50 MB); reader dropped: ${dropped}`);
  } finally {
    await host.stop();
  }
}

async function dialogs() {
  const host = await startTolvy();
  try {
    const stream = eventStream(host);
    await pageCall(host, 'get_setting', { key: 'theme' });
    await sleep(300);
    // The reference: as many silent connections, which cost libsoup the same
    // per connection as the calls that wait below.
    const rssIdle = rssOf(host.pid);
    const idle = await idleConnections(host, 3000);
    await sleep(1000);
    const connections = rssOf(host.pid) - rssIdle;
    idle.close();
    await sleep(1000);
    const rss0 = rssOf(host.pid);
    const threads0 = threadsOf(host.pid);
    void pendingDialogs(host, 3000);
    for (let i = 0; i < 600 && stream.state.dialogs < 3000; i++) await sleep(50);
    await sleep(500);
    const grown = rssOf(host.pid) - rss0;
    const threads = threadsOf(host.pid) - threads0;
    target('3,000 dialogs waiting', stream.state.dialogs === 3000 && grown < 20 * MiB && threads <= 0,
      `${stream.state.dialogs} shown, memory +${mb(grown)} (target < 20 MB; 3,000 silent connections alone took +${mb(connections)} before, in the same run), threads ${threads >= 0 ? '+' : ''}${threads} (target none)`);
    stream.close();
  } finally {
    await host.stop();
  }
}

for (const part of [descriptors, oneByteChunks, stalledReader, dialogs]) await part();
process.exit(failed ? 1 : 0);
