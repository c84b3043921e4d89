// A first scan of a big folder with the page open (run by hand:
// `node bench/scan_page_bench.mjs` after scripts/build.sh; not part of the
// tests), in headless Chromium against `tolvy --serve` and in the desktop
// window under Xvfb. Per host, two scans of a fresh library of
// TOLVY_BENCH_FILES (100,000) tiny WAV files started with Rescan:
//   - a whole scan: every 100 ms the library's row count (sqlite3, read-only)
//     beside the count the status bar shows; the worst lag is how many
//     seconds of scanning the shown count is behind the library; and the
//     share of the scan the page's main thread was busy (a 20 ms interval's
//     lateness summed; in Chromium also the renderer's own task time);
//   - a scan cancelled once the library holds half the files: the Cancel
//     press → `cancel_scan` sent, and press → "scan-done" shown (the status
//     bar back to Rescan).
// In Chromium the press is a real mouse click; the window has no input tool
// here, so its press is a task queued on the page's main thread, timed from
// when it was queued.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { startTolvyOnData, writeTinyLibrary } from '../tests/e2e/support.mjs';
import { freshBrowser, probeInWindow, probeValue, sleep, startXvfb, step } from './benchlib.mjs';

const FILES = Number(process.env.TOLVY_BENCH_FILES ?? 100000);
const PER_FOLDER = 1000;
const SAMPLE_MS = 100;
const TARGET = { lagS: 1, cancelSentMs: 100, doneMs: 1000, busy: 0.3 };


const dbPath = (dir) => join(dir, 'data', 'Tolvy', 'library.db');

/** A fresh library (made by the host itself) with `samples` as its one source folder, no files yet. */
async function freshLibrary(samples) {
  const dir = mkdtempSync(join(tmpdir(), 'tolvy-scanbench-'));
  const host = await startTolvyOnData(dir);
  await host.stop();
  execFileSync('sqlite3', [dbPath(dir)], {
    input: `INSERT INTO folders (path, added_at) VALUES ('${samples.replace(/'/g, "''")}', 1);`,
  });
  return dir;
}

/** The library's row count, read-only; null while the file is busy. */
function storedRows(dir) {
  try {
    const out = execFileSync('sqlite3', ['-readonly', dbPath(dir), 'SELECT count(*) FROM files;'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    return Number(String(out).trim());
  } catch {
    return null;
  }
}

// Runs in the page (both hosts): records what the status bar shows as it
// changes, when `cancel_scan` leaves, when the job ends, and how late a
// 20 ms interval fires (the main thread's busy time).
function installRecorder() {
  const rec = { shown: [], doneAt: null, pressAt: null, late: [] };
  window.__scanBench = rec;
  const toEpoch = (perf) => performance.timeOrigin + perf;
  const read = () => {
    const el = document.querySelector('.status-bar-job-count');
    if (!el) return;
    const n = Number(el.textContent.split('/')[0].replace(/[^0-9]/g, ''));
    const last = rec.shown[rec.shown.length - 1];
    if (!last || last[1] !== n) rec.shown.push([Date.now(), n]);
  };
  new MutationObserver(() => {
    read();
    const job = document.querySelector('[data-scanning]');
    if (rec.pressAt !== null && rec.doneAt === null && job?.getAttribute('data-scanning') === 'false') rec.doneAt = Date.now();
  }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['data-scanning'] });
  document.addEventListener('pointerdown', (e) => {
    if (e.target.closest?.('[data-action="cancel-scan"]') && rec.pressAt === null) rec.pressAt = toEpoch(e.timeStamp);
  }, true);
  let expected = performance.now() + 20;
  setInterval(() => {
    const now = performance.now();
    if (now > expected + 1) rec.late.push([Date.now(), now - expected]);
    expected = now + 20;
  }, 20);
}

// The window's probe: the recorder, then Rescan; in the cancel run, a press
// queued on the main thread once the status bar shows `cancelAt` files; then
// what it recorded, once the job is over.
function windowProbe(cancelAt) {
  return `
${installRecorder.toString()}
const until = async (f) => { while (!f()) await new Promise((r) => setTimeout(r, 50)); };
await until(() => document.querySelector('[data-region="statusbar"] [data-action="rescan"]') && window.__TOLVY_IPC__);
await new Promise((r) => setTimeout(r, 1500));
installRecorder();
const rec = window.__scanBench;
rec.startAt = Date.now();
document.querySelector('[data-region="statusbar"] [data-action="rescan"]').click();
const cancelAt = ${cancelAt === null ? 'null' : cancelAt};
if (cancelAt !== null) {
  await until(() => (rec.shown[rec.shown.length - 1]?.[1] ?? 0) >= cancelAt);
  const queuedAt = Date.now();
  setTimeout(() => {
    const b = document.querySelector('[data-action="cancel-scan"]');
    rec.pressAt = queuedAt;
    b.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    b.dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 }));
  }, 0);
}
await until(() => rec.shown.length > 0);
await until(() => document.querySelector('[data-scanning="false"]') && document.querySelector('[data-action="rescan"]'));
rec.endAt = Date.now();
return JSON.stringify(rec);`;
}

/** Share of [start, end] the page's timers were held up: its main thread was busy. */
function lateShare(late, start, end) {
  const held = late.filter(([t]) => t >= start && t <= end).reduce((sum, [, ms]) => sum + ms, 0);
  return held / (end - start);
}

function lagSeconds(dbSamples, shown, start, end) {
  // For each library sample, how long ago the library held what the page shows now.
  let worst = { s: 0, at: 0, showing: 0, stored: 0 };
  let k = 0;
  let showing = 0;
  for (const [t, n] of dbSamples) {
    if (t < start || t > end) continue;
    while (k < shown.length && shown[k][0] <= t) showing = shown[k++][1];
    if (n <= showing) continue;
    const reached = dbSamples.find(([, m]) => m >= showing && m > 0);
    const since = showing === 0 ? (dbSamples.find(([, m]) => m > 0)?.[0] ?? t) : reached ? reached[0] : t;
    const lag = (t - since) / 1000;
    if (lag > worst.s) worst = { s: lag, at: (t - start) / 1000, showing, stored: n };
  }
  return worst;
}

async function sampleWhile(dir, done) {
  const samples = [];
  while (!done()) {
    const n = storedRows(dir);
    if (n !== null) samples.push([Date.now(), n]);
    await sleep(SAMPLE_MS);
  }
  return samples;
}

async function chromiumRun(samples, cancel) {
  const dir = await freshLibrary(samples);
  const host = await startTolvyOnData(dir);
  const browser = await freshBrowser();
  try {
    const { context, page } = browser;
    await page.goto(host.url);
    const rescan = '[data-region="statusbar"] [data-action="rescan"]';
    await page.waitForSelector(rescan);
    await sleep(1500);
    await page.evaluate(installRecorder);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    await cdp.send('Network.enable');
    let cancelSentAt = null;
    cdp.on('Network.requestWillBeSent', (e) => {
      if (cancelSentAt === null && e.request.url.endsWith('/ipc/cancel_scan')) cancelSentAt = e.wallTime * 1000;
    });
    const taskTime = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
    const box = await page.locator(rescan).boundingBox();
    // The page at rest, for scale: on a loaded machine both measures read high.
    const idle0 = await taskTime();
    const idleStart = Date.now();
    await sleep(3000);
    const idleEnd = Date.now();
    const idleTask = ((await taskTime()) - idle0) / ((idleEnd - idleStart) / 1000);
    const task0 = await taskTime();
    const start = Date.now();
    await page.mouse.click(box.x + 12, box.y + box.height / 2);
    let over = false;
    const sampling = sampleWhile(dir, () => over);
    if (cancel) {
      while ((storedRows(dir) ?? 0) < FILES / 2) await sleep(20);
      // The Cancel button takes Rescan's place.
      await page.mouse.click(box.x + 12, box.y + box.height / 2);
    }
    // Polled on a timer: a wait polled every frame would make the page draw every frame.
    await page.waitForFunction(
      () => document.querySelector('[data-scanning]')?.getAttribute('data-scanning') === 'false' &&
        document.querySelector('[data-region="statusbar"] [data-action="rescan"]') !== null,
      null, { timeout: 600000, polling: 100 });
    const end = Date.now();
    const task = (await taskTime()) - task0;
    over = true;
    const db = await sampling;
    const rec = await page.evaluate(() => window.__scanBench);
    return {
      stored: storedRows(dir),
      lag: lagSeconds(db, rec.shown, start, end),
      busyLate: lateShare(rec.late, start, end),
      busyTask: task / ((end - start) / 1000),
      idleTask,
      idleLate: lateShare(rec.late, idleStart, idleEnd),
      scanS: (end - start) / 1000,
      cancelSentMs: rec.pressAt && cancelSentAt ? cancelSentAt - rec.pressAt : null,
      doneMs: rec.pressAt && rec.doneAt ? rec.doneAt - rec.pressAt : null,
    };
  } finally {
    await browser.close();
    await host.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

async function windowRun(x, samples, cancel) {
  const dir = await freshLibrary(samples);
  const probe = join(dir, 'probe.js');
  writeFileSync(probe, windowProbe(cancel ? FILES / 2 : null));
  // The host answers cancel_scan as it arrives and logs the answer: the line's
  // arrival is when the page sent it, give or take the pipe.
  let cancelSentAt = null;
  let answered = false;
  const sampling = sampleWhile(dir, () => answered);
  const { answer, out } = await probeInWindow(x, dir, probe, {
    env: { TOLVY_LOG_IPC: '1' },
    timeoutMs: Number(process.env.TOLVY_BENCH_WINDOW_S ?? 900) * 1000,
    onOutput: (text) => {
      if (cancelSentAt === null && /tolvy ipc: \w+ cancel_scan/.test(text)) cancelSentAt = Date.now();
      answered ||= /tolvy smoke: .*\n/.test(text);
    },
  });
  answered = true;
  const db = await sampling;
  const stored = storedRows(dir);
  rmSync(dir, { recursive: true, force: true });
  if (answer === null || answer.startsWith('failed')) {
    throw new Error(`the window's probe gave no answer: ${answer}\n${out.slice(0, 3000)}\n…\n${out.slice(-3000)}`);
  }
  const rec = probeValue(answer);
  return {
    stored,
    lag: lagSeconds(db, rec.shown, rec.startAt, rec.endAt),
    busyLate: lateShare(rec.late, rec.startAt, rec.endAt),
    busyTask: null,
    scanS: (rec.endAt - rec.startAt) / 1000,
    cancelSentMs: rec.pressAt && cancelSentAt ? cancelSentAt - rec.pressAt : null,
    doneMs: rec.pressAt && rec.doneAt ? rec.doneAt - rec.pressAt : null,
  };
}

function report(name, whole, cancelled) {
  const pct = (x) => (x === null ? 'n/a' : `${(x * 100).toFixed(1)} %`);
  const ms = (x) => (x === null ? 'n/a' : `${Math.round(x)} ms`);
  const miss = (ok) => (ok ? '' : '  MISS');
  console.log(`${name}:`);
  console.log(`  whole scan: ${whole.stored} rows in ${whole.scanS.toFixed(1)} s`);
  const lag = whole.lag;
  console.log(`  worst lag of the shown count: ${lag.s.toFixed(2)} s of scanning (target ≤ ${TARGET.lagS} s)${miss(lag.s <= TARGET.lagS)}` +
    ` — ${lag.at.toFixed(1)} s in, ${lag.showing} shown, ${lag.stored} stored`);
  const busy = whole.busyTask ?? whole.busyLate;
  console.log(`  main thread busy: ${pct(whole.busyTask)} (task time), ${pct(whole.busyLate)} (timer lateness) (target ≤ 30 %)${miss(busy <= TARGET.busy)}`);
  if (whole.idleTask !== undefined) console.log(`  the same page at rest before the scan: ${pct(whole.idleTask)} (task time), ${pct(whole.idleLate)} (timer lateness)`);
  console.log(`  cancelled scan: ${cancelled.stored} of ${FILES} rows stored`);
  console.log(`  press → cancel_scan sent: ${ms(cancelled.cancelSentMs)} (target ≤ ${TARGET.cancelSentMs} ms)${miss(cancelled.cancelSentMs !== null && cancelled.cancelSentMs <= TARGET.cancelSentMs)}`);
  console.log(`  press → scan-done shown: ${ms(cancelled.doneMs)} (target ≤ ${TARGET.doneMs} ms)${miss(cancelled.doneMs !== null && cancelled.doneMs <= TARGET.doneMs)}`);
}

async function main() {
  step(`load ${loadavg().map((l) => l.toFixed(1)).join(' ')}; writing ${FILES} files`);
  const samples = mkdtempSync(join(tmpdir(), 'tolvy-scanbench-samples-'));
  writeTinyLibrary(samples, FILES, PER_FOLDER);
  try {
    const only = process.argv.includes('--window') ? 'window' : process.argv.includes('--chromium') ? 'chromium' : null;
    if (only !== 'window') {
      step('Chromium: whole scan');
      const whole = await chromiumRun(samples, false);
      step('Chromium: cancelled scan');
      const cancelled = await chromiumRun(samples, true);
      report('Chromium (tolvy --serve)', whole, cancelled);
    }
    if (only !== 'chromium') {
      const x = await startXvfb();
      try {
        step('desktop window: whole scan');
        const whole = await windowRun(x, samples, false);
        step('desktop window: cancelled scan');
        const cancelled = await windowRun(x, samples, true);
        report('Desktop window (Xvfb)', whole, cancelled);
      } finally {
        x.proc.kill('SIGTERM');
      }
    }
  } finally {
    rmSync(samples, { recursive: true, force: true });
  }
  step(`load ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
}

await main();
