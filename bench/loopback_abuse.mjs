// The loopback host under abuse, at the sizes of its targets, with the figures
// printed: 40 slow-header clients, a 200 MB header flood and 100 pending
// dialogs at once while the page keeps calling (p99 of its calls, growth of
// the host's memory), then 200 clients x 50 calls (each client's first
// answer). Run from the repository: node bench/loopback_abuse.mjs
// (TOLVY_BIN picks the binary; scripts/bench.sh runs it). Exits 1 when a
// target is missed.
import http from 'node:http';
import { startTolvy } from '../tests/e2e/support.mjs';
import {
  eventStream,
  headerFlood,
  manyClients,
  pageCall,
  pendingDialogs,
  quantile,
  rssOf,
  slowHeaderClients,
} from '../tests/e2e/abuse.mjs';

const SLOW = Number(process.env.ABUSE_SLOW ?? 40);
const FLOOD_MB = Number(process.env.ABUSE_FLOOD_MB ?? 200);
const DIALOGS = Number(process.env.ABUSE_DIALOGS ?? 100);
const CLIENTS = Number(process.env.ABUSE_CLIENTS ?? 200);
const PER_CLIENT = Number(process.env.ABUSE_PER_CLIENT ?? 50);
// A page call that takes longer counts as failed (and as this long).
const CALL_TIMEOUT_MS = 5000;

const fmt = (ms) => `${ms.toFixed(1)} ms`;
const mb = (b) => `${(b / 1024 / 1024).toFixed(1)} MB`;
let failed = false;
function target(name, ok, figure) {
  console.log(`${ok ? 'PASS' : 'FAIL'}  ${name}: ${figure}`);
  if (!ok) failed = true;
}

async function underAbuse() {
  const host = await startTolvy();
  try {
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    // The page's calls alone first: the reference in the same run.
    const quiet = [];
    for (let i = 0; i < 200; i++) quiet.push((await pageCall(host, 'get_setting', { key: 'theme' }, agent)).ms);
    const rss0 = rssOf(host.pid);

    const stream = eventStream(host);
    const slow = slowHeaderClients(host, SLOW);
    const dialogs = pendingDialogs(host, DIALOGS);
    let peak = rss0;
    const sampler = setInterval(() => {
      peak = Math.max(peak, rssOf(host.pid));
    }, 50);
    let flooding = true;
    const flood = headerFlood(host, FLOOD_MB * 1024 * 1024).finally(() => {
      flooding = false;
    });
    const busy = [];
    const failures = [];
    const began = performance.now();
    while (flooding || performance.now() - began < 12000) {
      const r = await pageCall(host, 'get_setting', { key: 'theme' }, agent, CALL_TIMEOUT_MS);
      busy.push(r.ms);
      if (r.status !== 200) failures.push(r.status || r.error);
    }
    const flooded = await flood;
    clearInterval(sampler);
    peak = Math.max(peak, rssOf(host.pid));
    const seenDialogs = stream.state.dialogs;
    slow.stop();
    stream.close();
    agent.destroy();

    console.log(`page calls alone: ${quiet.length}, p50 ${fmt(quantile(quiet, 0.5))}, p99 ${fmt(quantile(quiet, 0.99))}`);
    console.log(
      `under abuse (${SLOW} slow-header clients, ${mb(flooded.sent)} of header lines, ${DIALOGS} pending dialogs): ` +
        `${busy.length} page calls, p50 ${fmt(quantile(busy, 0.5))}, p99 ${fmt(quantile(busy, 0.99))}, ` +
        `max ${fmt(Math.max(...busy))}, p99 ratio to alone ${(quantile(busy, 0.99) / quantile(quiet, 0.99)).toFixed(1)}x`,
    );
    console.log(
      `slow-header connections dropped by the host: ${slow.state.drops} (after ${fmt(quantile(slow.state.lifetimes, 0.5))} median); ` +
        `flood: ${flooded.closedByHost} connections closed by the host, at most ${mb(flooded.largest)} taken by one`,
    );
    console.log(`dialog events on the page's stream: ${seenDialogs} of ${DIALOGS}`);
    console.log(`host memory: ${mb(rss0)} before, ${mb(peak)} at peak (+${mb(peak - rss0)})`);
    target('every page call answered', failures.length === 0, `${failures.length} failed`);
    target('page calls p99 under 100 ms', quantile(busy, 0.99) < 100, fmt(quantile(busy, 0.99)));
    target('host memory grows by less than 50 MB', peak - rss0 < 50 * 1024 * 1024, `+${mb(peak - rss0)}`);
    void dialogs;
  } finally {
    await host.stop();
  }
}

async function crowd() {
  const host = await startTolvy();
  try {
    const { firsts, statuses } = await manyClients(host, CLIENTS, PER_CLIENT);
    const bad = statuses.filter((s) => s !== 200).length;
    console.log(
      `${CLIENTS} clients x ${PER_CLIENT} calls: first answers p50 ${fmt(quantile(firsts, 0.5))}, ` +
        `p99 ${fmt(quantile(firsts, 0.99))}, slowest ${fmt(Math.max(...firsts))}; ${bad} calls failed`,
    );
    target('every client answered first within 1 s', Math.max(...firsts) < 1000, fmt(Math.max(...firsts)));
    target('every call of the crowd answered', bad === 0, `${bad} failed`);
  } finally {
    await host.stop();
  }
}

await underAbuse();
await crowd();
process.exit(failed ? 1 : 0);
