// The loopback host outlives clients that would exhaust it: more connections
// than it has descriptors, bodies of 1-byte chunks, an event reader that
// never reads, thousands of waiting dialogs. Each test has a host of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startTolvy } from './support.mjs';
import {
  descriptorLimits,
  eventStream,
  idleConnections,
  largeEvents,
  oneByteChunkers,
  openDescriptors,
  pageCall,
  pageCallsFor,
  pendingDialogs,
  quantile,
  rssOf,
  stalledEventStream,
  startTolvyWithLimit,
  threadsOf,
} from './abuse.mjs';

const MiB = 1024 * 1024;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function withHost(start, body) {
  const host = await start();
  try {
    await body(host);
  } finally {
    await host.stop();
  }
}

test('the descriptor soft limit is raised to the hard limit at start', () =>
  withHost(
    () => startTolvyWithLimit(256, 4096),
    async (host) => {
      assert.deepEqual(descriptorLimits(host.pid), { soft: 4096, hard: 4096 });
    },
  ));

test('more connections than descriptors: the page is still answered, and again once they close', () =>
  withHost(
    () => startTolvyWithLimit(1024, 1024),
    async (host) => {
      const flood = await idleConnections(host, 1100);
      // The clients took every descriptor the host lets them have.
      assert.ok(openDescriptors(host.pid) > 800, `the host holds ${openDescriptors(host.pid)} descriptors`);
      const during = await pageCall(host, 'get_setting', { key: 'theme' }, undefined, 10_000);
      assert.equal(during.status, 200, `page call during the flood: ${during.error ?? during.status}`);
      flood.close();
      await sleep(300);
      const after = await pageCall(host, 'get_setting', { key: 'theme' }, undefined, 10_000);
      assert.equal(after.status, 200);
    },
  ));

test('a closed client gives its descriptor back at once', () =>
  withHost(startTolvy, async (host) => {
    await pageCall(host, 'get_setting', { key: 'theme' });
    const before = openDescriptors(host.pid);
    // Silent clients, and kept-alive clients that leave after a call.
    for (let round = 0; round < 3; round++) {
      const batch = await idleConnections(host, 100);
      batch.close();
      await Promise.all(
        Array.from({ length: 100 }, async () => {
          const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
          await pageCall(host, 'get_setting', { key: 'theme' }, agent);
          agent.destroy();
        }),
      );
    }
    await sleep(500);
    const after = openDescriptors(host.pid);
    assert.ok(after - before < 20, `descriptors ${before} -> ${after} half a second after 600 clients closed`);
  }));

test('bodies of 1-byte chunks neither freeze the host nor outlive the request timeout', () =>
  withHost(startTolvy, async (host) => {
    const chunkers = oneByteChunkers(host, 4);
    await sleep(300);
    const times = await pageCallsFor(host, 3000);
    assert.ok(times.length > 10, `only ${times.length} page calls answered in 3 s`);
    assert.ok(quantile(times, 0.99) < 1000, `page call p99 ${quantile(times, 0.99).toFixed(0)} ms`);
    // The request timeout (10 s) ends every chunked body still arriving.
    for (let i = 0; i < 80 && chunkers.state.cut < 4; i++) await sleep(250);
    chunkers.stop();
    assert.ok(chunkers.state.cut >= 4, `the host ended ${chunkers.state.cut} of 4 dribbled bodies`);
  }));

test('a reader that stops reading is dropped, and the host does not keep what it missed', () =>
  withHost(startTolvy, async (host) => {
    const stalled = stalledEventStream(host);
    await sleep(200);
    const before = rssOf(host.pid);
    await largeEvents(host, 200, MiB);
    const grown = rssOf(host.pid) - before;
    assert.ok(grown < 100 * MiB, `the host grew by ${(grown / MiB).toFixed(0)} MB for 200 MB of unread events`);
    stalled.resume();
    const closed = await Promise.race([stalled.closed.then(() => true), sleep(5000).then(() => false)]);
    stalled.destroy();
    assert.ok(closed, 'the stalled reader was not dropped');
    assert.equal((await pageCall(host, 'get_setting', { key: 'theme' })).status, 200);
  }));

test('waiting dialogs hold no thread', () =>
  withHost(startTolvy, async (host) => {
    const stream = eventStream(host);
    await pageCall(host, 'get_setting', { key: 'theme' });
    await sleep(200);
    const before = threadsOf(host.pid);
    void pendingDialogs(host, 300);
    for (let i = 0; i < 200 && stream.state.dialogs < 300; i++) await sleep(50);
    assert.equal(stream.state.dialogs, 300);
    const after = threadsOf(host.pid);
    assert.ok(after - before <= 2, `threads ${before} -> ${after} with 300 dialogs waiting`);
    stream.close();
  }));

test('a stream that opens late gets each waiting dialog once', () =>
  withHost(startTolvy, async (host) => {
    void pendingDialogs(host, 3);
    await sleep(500);
    const stream = eventStream(host);
    await sleep(800);
    stream.close();
    assert.equal(stream.state.dialogs, 3);
  }));
