// The loopback host keeps serving its page while other clients misbehave:
// slow and silent connections are closed, header floods and oversized bodies
// of any framing are cut off, and waiting dialogs hold no worker. Sizes are
// kept small here; bench/loopback_abuse.mjs runs the full targets.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { startTolvy } from './support.mjs';
import { eventStream, headerFlood, manyClients, pageCall, pendingDialogs, slowHeaderClients } from './abuse.mjs';

let host;

before(async () => {
  host = await startTolvy();
});

after(async () => {
  await host?.stop();
});

// Sends `head` and then `body` chunks while the host reads; resolves with
// what came back and how much was sent before the host closed.
function rawExchange(head, { chunk, limit } = {}) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port: host.port });
    let received = '';
    let sent = 0;
    let open = true;
    socket.on('data', (d) => {
      received += d.toString('latin1');
    });
    socket.on('error', () => {});
    socket.on('close', () => {
      open = false;
      socket.emit('drain');
      resolve({ received, sent });
    });
    socket.write(head);
    if (!chunk) return;
    (async () => {
      while (open && sent < limit) {
        const ok = socket.write(chunk);
        sent += chunk.length;
        if (!ok) await new Promise((r) => socket.once('drain', r));
      }
      socket.destroy();
    })();
  });
}

const MiB = 1024 * 1024;

test('more dialogs wait than a worker pool would hold, and the page is still answered', async () => {
  const stream = eventStream(host);
  const waiting = pendingDialogs(host, 60);
  // Each waiting dialog reaches the page's event stream.
  for (let i = 0; i < 200 && stream.state.dialogs < 60; i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(stream.state.dialogs, 60);
  const calls = await Promise.all(Array.from({ length: 20 }, () => pageCall(host, 'get_setting', { key: 'theme' })));
  assert.deepEqual(
    calls.map((c) => c.status),
    calls.map(() => 200),
  );
  stream.close();
  void waiting;
});

test('slow, silent and idle connections are closed and cost the page nothing', async () => {
  const slow = slowHeaderClients(host, 10, 300);
  const silent = net.connect({ host: '127.0.0.1', port: host.port });
  silent.on('error', () => {});
  silent.resume();
  const silentClosed = new Promise((r) => silent.on('close', r));
  const kept = net.connect({ host: '127.0.0.1', port: host.port });
  kept.on('error', () => {});
  kept.resume();
  kept.write(`GET ${host.prefix}/__tolvy/bridge.js HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\n\r\n`);
  const keptClosed = new Promise((r) => kept.on('close', r));
  const calls = [];
  for (let i = 0; i < 40; i++) calls.push(await pageCall(host, 'get_setting', { key: 'theme' }));
  assert.ok(calls.every((c) => c.status === 200));
  // The host's request timeout is a few seconds; a generous bound here.
  const bound = new Promise((_, reject) => setTimeout(() => reject(new Error('not closed')), 30_000));
  await Promise.race([Promise.all([silentClosed, keptClosed]), bound]);
  while (slow.state.drops < 10) await Promise.race([new Promise((r) => setTimeout(r, 200)), bound]);
  slow.stop();
});

test('a header flood is cut off after a bounded amount on every connection', async () => {
  const flood = await headerFlood(host, 24 * MiB, 2);
  assert.ok(flood.closedByHost >= 2, `the host closed ${flood.closedByHost} flooding connections`);
  // What one connection gets in stays far below the flood (kernel buffers included).
  assert.ok(flood.largest < 8 * MiB, `one connection sent ${flood.largest} bytes`);
  assert.equal((await pageCall(host, 'get_setting', { key: 'theme' })).status, 200);
});

test('a body past 64 MiB is refused whatever its framing', async () => {
  const declared = await rawExchange(
    `POST ${host.prefix}/ipc/get_setting HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\nContent-Type: application/json\r\nContent-Length: ${64 * MiB + 1}\r\n\r\n`,
  );
  assert.match(declared.received, /^HTTP\/1\.1 413 /);
  const piece = Buffer.from(`${(MiB).toString(16)}\r\n${'a'.repeat(MiB)}\r\n`);
  const chunked = await rawExchange(
    `POST ${host.prefix}/ipc/get_setting HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\nTransfer-Encoding: chunked\r\n\r\n`,
    { chunk: piece, limit: 200 * MiB },
  );
  assert.ok(chunked.sent < 100 * MiB, `the host read ${chunked.sent} bytes of a chunked body`);
  // Nor does a refused request get its body kept: without the prefix the
  // same body is cut off at the same bound.
  const refused = await rawExchange(
    `POST /ipc/get_setting HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\nTransfer-Encoding: chunked\r\n\r\n`,
    { chunk: piece, limit: 200 * MiB },
  );
  assert.ok(refused.sent < 100 * MiB, `the host read ${refused.sent} bytes of a refused body`);
  assert.equal((await pageCall(host, 'get_setting', { key: 'theme' })).status, 200);
});

test('many clients at once each get their answers', async () => {
  const { firsts, statuses } = await manyClients(host, 100, 10);
  assert.equal(firsts.length, 100);
  assert.ok(statuses.every((s) => s === 200));
});
