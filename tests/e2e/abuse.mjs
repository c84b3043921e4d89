// Hostile clients of the loopback host, shared by the end-to-end test of its
// limits and by bench/loopback_abuse.mjs, which runs them at full size: slow
// header dribblers, header floods, oversized bodies, pending dialogs, and the
// page's own calls measured meanwhile.
import net from 'node:net';
import http from 'node:http';
import { readFileSync, readdirSync } from 'node:fs';

/** The host's resident memory in bytes, from /proc. */
export function rssOf(pid) {
  const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m);
  return m ? Number(m[1]) * 1024 : 0;
}

/** One raw connection; resolves with how it ended and when. */
function connect(host) {
  const socket = net.connect({ host: '127.0.0.1', port: host.port });
  socket.setNoDelay(true);
  const ended = new Promise((resolve) => {
    const opened = Date.now();
    let received = '';
    socket.on('data', (d) => {
      received += d.toString('latin1');
    });
    socket.on('error', () => {});
    socket.on('close', () => resolve({ ms: Date.now() - opened, received }));
  });
  return { socket, ended };
}

/**
 * Clients that send a request line and then one header line every `everyMs`,
 * never finishing the headers; each reconnects when the host drops it, until
 * stop(). `drops` counts the connections the host closed.
 */
export function slowHeaderClients(host, count, everyMs = 500) {
  let stopped = false;
  const state = { drops: 0, lifetimes: [] };
  const timers = new Set();
  const sockets = new Set();
  function one() {
    if (stopped) return;
    const { socket, ended } = connect(host);
    sockets.add(socket);
    socket.write(`GET ${host.prefix}/ HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\n`);
    let n = 0;
    const timer = setInterval(() => {
      if (!socket.destroyed) socket.write(`X-Slow-${n++}: dribble\r\n`);
    }, everyMs);
    timers.add(timer);
    ended.then(({ ms }) => {
      clearInterval(timer);
      timers.delete(timer);
      sockets.delete(socket);
      if (stopped) return;
      state.drops += 1;
      state.lifetimes.push(ms);
      one();
    });
  }
  for (let i = 0; i < count; i++) one();
  return {
    state,
    stop() {
      stopped = true;
      for (const t of timers) clearInterval(t);
      for (const s of sockets) s.destroy();
    },
  };
}

/**
 * Sends endless header lines as fast as the host takes them over `connections`
 * connections, reconnecting whenever the host closes one, until `totalBytes`
 * were sent. Resolves with the bytes sent and the largest number of bytes one
 * connection got in before the host closed it.
 */
export async function headerFlood(host, totalBytes, connections = 4) {
  const line = Buffer.from(`X-Flood: ${'a'.repeat(1000)}\r\n`);
  const block = Buffer.concat(Array.from({ length: 64 }, () => line));
  let sent = 0;
  let largest = 0;
  let closedByHost = 0;
  async function worker() {
    while (sent < totalBytes) {
      const { socket, ended } = connect(host);
      let mine = 0;
      let open = true;
      ended.then(() => {
        open = false;
      });
      socket.write(`GET ${host.prefix}/ HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\n`);
      while (open && sent < totalBytes) {
        const ok = socket.write(block);
        mine += block.length;
        sent += block.length;
        if (!ok) {
          await Promise.race([new Promise((r) => socket.once('drain', r)), ended]);
        }
      }
      if (!open) closedByHost += 1;
      largest = Math.max(largest, mine);
      socket.destroy();
      await ended;
    }
  }
  await Promise.all(Array.from({ length: connections }, worker));
  return { sent, largest, closedByHost };
}

/** A request over its own connection; resolves with status, body and time. */
export function request(host, { method = 'POST', path, body, headers = {}, agent = false, timeoutMs = 60_000 }) {
  return new Promise((resolve) => {
    const started = performance.now();
    const req = http.request(
      { host: '127.0.0.1', port: host.port, method, path, agent, headers: { 'Content-Type': 'application/json', ...headers } },
      (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (d) => {
          text += d;
        });
        res.on('end', () => resolve({ status: res.statusCode, body: text, ms: performance.now() - started }));
      },
    );
    req.setTimeout(timeoutMs, () => req.destroy(new Error('timed out')));
    req.on('error', (e) => resolve({ status: 0, error: e.message, ms: performance.now() - started }));
    if (body !== undefined) req.write(body);
    req.end();
  });
}

/** The page's own call, as its bridge makes it. */
export function pageCall(host, name, args, agent, timeoutMs = 60_000) {
  const headers = host.prefix ? {} : { Authorization: `Bearer ${host.token}` };
  const path = `${host.prefix}/ipc/${encodeURIComponent(name)}`;
  return request(host, { path, body: JSON.stringify(args), agent, headers, timeoutMs });
}

/** `count` add_folder calls whose dialogs nobody answers; settle once the host stops. */
export function pendingDialogs(host, count) {
  return Array.from({ length: count }, () => pageCall(host, 'add_folder', {}));
}

/** The page's event stream, kept open; counts the dialog events it saw. */
export function eventStream(host) {
  const state = { dialogs: 0, open: false };
  const req = http.get(
    {
      host: '127.0.0.1',
      port: host.port,
      path: `${host.prefix}/events`,
      agent: false,
      headers: host.prefix ? {} : { Authorization: `Bearer ${host.token}` },
    },
    (res) => {
      state.open = res.statusCode === 200;
      res.setEncoding('utf8');
      // Lines may be split between two pieces: only whole lines are counted.
      let rest = '';
      res.on('data', (d) => {
        const text = rest + d;
        const cut = text.lastIndexOf('\n') + 1;
        rest = text.slice(cut);
        state.dialogs += (text.slice(0, cut).match(/^event: tolvy:\/\/dialog$/gm) ?? []).length;
      });
    },
  );
  req.on('error', () => {});
  return { state, close: () => req.destroy() };
}

/** Sorted copy and the value at quantile q. */
export function quantile(values, q) {
  const s = [...values].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN;
}

/**
 * `clients` keep-alive clients, each with one connection, sending `perClient`
 * calls one after another, all at once. Resolves with each client's time to
 * its first answer (from the common start) and every call's status.
 */
export async function manyClients(host, clients, perClient) {
  const start = performance.now();
  const firsts = [];
  const statuses = [];
  await Promise.all(
    Array.from({ length: clients }, async () => {
      const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
      for (let i = 0; i < perClient; i++) {
        const r = await pageCall(host, 'get_setting', { key: 'theme' }, agent);
        if (i === 0) firsts.push(performance.now() - start);
        statuses.push(r.status);
      }
      agent.destroy();
    }),
  );
  return { firsts, statuses };
}

/**
 * `tolvy --serve` on a fresh library under a descriptor limit of its own
 * (`soft`:`hard`, through prlimit); resolves like startTolvy.
 */
export async function startTolvyWithLimit(soft, hard) {
  const { mkdtempSync, rmSync } = await import('node:fs');
  const { tmpdir } = await import('node:os');
  const { join } = await import('node:path');
  const { startTolvyOnData } = await import('./support.mjs');
  const dir = mkdtempSync(join(tmpdir(), 'tolvy-e2e-limit-'));
  const host = await startTolvyOnData(dir, { launcher: ['prlimit', `--nofile=${soft}:${hard}`] });
  const stop = host.stop;
  return {
    ...host,
    async stop() {
      await stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** The soft and hard descriptor limits of a process, from /proc. */
export function descriptorLimits(pid) {
  const m = readFileSync(`/proc/${pid}/limits`, 'utf8').match(/^Max open files\s+(\d+)\s+(\d+)/m);
  return m ? { soft: Number(m[1]), hard: Number(m[2]) } : null;
}

/** How many descriptors a process holds. */
export function openDescriptors(pid) {
  return readdirSync(`/proc/${pid}/fd`).length;
}

/** How many threads a process runs. */
export function threadsOf(pid) {
  const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^Threads:\s+(\d+)/m);
  return m ? Number(m[1]) : 0;
}

/**
 * Opens `count` raw connections that send nothing, in small batches so the
 * listen queue never overflows; resolves once all are open (or refused).
 * `open` counts those that connected.
 */
export async function idleConnections(host, count, batch = 50) {
  const sockets = [];
  let open = 0;
  for (let done = 0; done < count; done += batch) {
    await Promise.all(
      Array.from(
        { length: Math.min(batch, count - done) },
        () =>
          new Promise((resolve) => {
            const s = net.connect({ host: '127.0.0.1', port: host.port });
            s.on('error', () => resolve());
            s.on('connect', () => {
              open += 1;
              resolve();
            });
            s.on('close', () => resolve());
            sockets.push(s);
          }),
      ),
    );
    await new Promise((r) => setTimeout(r, 10));
  }
  return { sockets, open, close: () => sockets.forEach((s) => s.destroy()) };
}

/**
 * `connections` clients that each send a chunked body of 1-byte chunks as
 * fast as the host reads, reconnecting when the host ends one, until stop().
 */
export function oneByteChunkers(host, connections) {
  let stopped = false;
  const sockets = new Set();
  const state = { cut: 0, bytes: 0 };
  const piece = Buffer.from('1\r\na\r\n'.repeat(4096));
  function one() {
    if (stopped) return;
    const s = net.connect({ host: '127.0.0.1', port: host.port });
    sockets.add(s);
    s.on('error', () => {});
    let open = true;
    s.on('close', () => {
      open = false;
      sockets.delete(s);
      s.emit('drain');
      if (!stopped) {
        state.cut += 1;
        one();
      }
    });
    s.write(`POST ${host.prefix}/ipc/get_setting HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\nTransfer-Encoding: chunked\r\n\r\n`);
    (async () => {
      while (open && !stopped) {
        state.bytes += piece.length;
        if (!s.write(piece)) await new Promise((r) => s.once('drain', r));
      }
    })();
  }
  for (let i = 0; i < connections; i++) one();
  return {
    state,
    stop() {
      stopped = true;
      for (const s of sockets) s.destroy();
    },
  };
}

/** Page calls one after another for `ms`; resolves with their times. */
export async function pageCallsFor(host, ms) {
  const times = [];
  const end = performance.now() + ms;
  while (performance.now() < end) {
    const r = await pageCall(host, 'get_setting', { key: 'theme' }, undefined, 60_000);
    times.push(r.status === 200 ? r.ms : Infinity);
  }
  return times;
}

/**
 * An event stream that is opened and then never read: the host's writes
 * pile up until the socket's buffers are full.
 */
export function stalledEventStream(host) {
  const s = net.connect({ host: '127.0.0.1', port: host.port });
  s.on('error', () => {});
  const closed = new Promise((r) => s.on('close', r));
  s.write(`GET ${host.prefix}/events HTTP/1.1\r\nHost: 127.0.0.1:${host.port}\r\n\r\n`);
  s.pause();
  // `closed` settles once the reader reads again and reaches the end the
  // host put after what it had sent.
  return { closed, resume: () => s.resume(), destroy: () => s.destroy() };
}

/** `count` page events of `bytes` each, emitted through the page's own call. */
export async function largeEvents(host, count, bytes) {
  const payload = 'x'.repeat(bytes);
  const agent = new http.Agent({ keepAlive: true, maxSockets: 4 });
  let sent = 0;
  await Promise.all(
    Array.from({ length: 4 }, async () => {
      while (sent < count) {
        sent += 1;
        await pageCall(host, 'plugin:event|emit', { event: 'bulk', payload }, agent);
      }
    }),
  );
  agent.destroy();
}
