// Speed of the page on a generated 100,000-file library (run by hand:
// `node bench/page_bench.mjs` after scripts/build.sh; not part of the tests).
// Every figure is a ratio against a reference measured in the same run:
//   (a) list request to first rows painted / bare `get_files` round trip + JSON.parse, same page
//   (b) rows in the DOM / visible rows + 2 × overscan
//   (c) share of frames under 16.7 ms while scrolling continuously (headless Chromium, no frame cap),
//       and from a trace of the same scroll the page's main-thread CPU time per frame against the
//       16.7 ms budget (CPU, not wall time, so a busy machine does not inflate it), by kind of work
//   (d) search typed to its result shown, debounce taken off / the command's own time
//   (e) get_mini_peaks requests / changes of the drawn rows
//   (f) the 100,000-row list in the desktop window under Xvfb / the same list through the loopback host
// The library is written straight into a fresh database (rows need not exist on disk for a list).
//
// `node bench/page_bench.mjs --audition` measures audition instead (see auditionBench below).
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from '../tests/e2e/node_modules/playwright-core/index.mjs';
import { startTolvyOnData, TOLVY_BIN, CHROMIUM, writeWavFormat } from '../tests/e2e/support.mjs';
import { addFolderAndScan } from '../tests/e2e/pagelib.mjs';

const FILES = Number(process.env.TOLVY_BENCH_FILES ?? 100000);
const RUNS = 5;
const OVERSCAN = 10;
const ROW_H = 34;

const step = (what) => console.error(`${new Date().toISOString().slice(11, 19)} ${what}`);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (x, d = 2) => x.toFixed(d);

const words = ['kick', 'snare', 'hat', 'clap', 'loop', 'pad', 'bass', 'perc'];

function writeLibrary(dbPath, root) {
  const peaks = Buffer.alloc(800);
  for (let i = 0; i < 200; i++) peaks.writeFloatLE(Math.exp(-i / 40) * (0.6 + 0.4 * Math.sin(i / 3) ** 2), i * 4);
  const sql = `
PRAGMA journal_mode = WAL;
BEGIN;
INSERT INTO folders (id, path, added_at) VALUES (1, '${root}', 1);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${FILES - 1})
INSERT INTO files (folder_id, path, name, duration, file_size, channels, bit_depth, sample_rate, category,
                   date_added, peaks_mini, file_created_at, peak_abs, rms_total, bpm, bpm_source)
SELECT 1,
       '${root}/Pack' || (i % 250) || '/' || w || '_' || i || '.wav',
       w || '_' || i || '.wav',
       0.1 + (i % 900) / 100.0, 20000 + (i * 37) % 900000, 1 + i % 2, CASE i % 3 WHEN 0 THEN 16 WHEN 1 THEN 24 ELSE 32 END,
       CASE i % 2 WHEN 0 THEN 44100 ELSE 48000 END, 'none', 1700000000 + i, X'${peaks.toString('hex')}',
       1600000000 + i, 0.1 + (i % 89) / 100.0, 0.01 + (i % 53) / 1000.0, 80 + i % 90, 'path'
FROM (SELECT i, CASE i % 8 ${words.map((w, k) => `WHEN ${k} THEN '${w}'`).join(' ')} END AS w FROM n);
COMMIT;`;
  execFileSync('sqlite3', [dbPath], { input: sql });
}

async function firstPaintAfter(page, action) {
  return page.evaluate(async (act) => {
    const first = () => document.querySelector('.file-row[data-index="0"] .name-col')?.textContent;
    const before = first();
    const body = document.querySelector('.file-list__body');
    const t0 = performance.now();
    const shown = new Promise((res) => {
      const mo = new MutationObserver(() => {
        if (first() !== before) {
          mo.disconnect();
          requestAnimationFrame(() => res(performance.now() - t0));
        }
      });
      mo.observe(body, { subtree: true, childList: true, characterData: true });
    });
    if (act === 'sort-name') document.querySelector('.head-cell[data-col="name"]').click();
    return shown;
  }, action);
}

const bareList = (page, filters) =>
  page.evaluate(async (f) => {
    const t0 = performance.now();
    const rows = await window.__TOLVY_IPC__.invoke('get_files', { filters: f });
    return { ms: performance.now() - t0, rows: rows.length };
  }, filters);

function startXvfb() {
  return new Promise((res, rej) => {
    const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    proc.stdio[3].on('data', (d) => res({ proc, display: `:${String(d).trim()}` }));
    proc.on('error', rej);
  });
}

async function desktopListMs(dir, filters) {
  const x = await startXvfb();
  const probe = join(dir, 'probe.js');
  writeFileSync(
    probe,
    `const f = ${JSON.stringify(filters)}; const times = [];
     for (let i = 0; i < ${RUNS}; i++) { const t0 = performance.now();
       const rows = await window.__TOLVY_IPC__.invoke('get_files', { filters: f });
       times.push(performance.now() - t0); if (rows.length !== ${FILES}) return 'rows ' + rows.length; }
     times.sort((a, b) => a - b); return String(times[Math.floor(times.length / 2)]);`,
  );
  const env = {
    ...process.env, DISPLAY: x.display, HOME: join(dir, 'home'), XDG_DATA_HOME: join(dir, 'data'),
    XDG_CONFIG_HOME: join(dir, 'config'), NO_AT_BRIDGE: '1', GSETTINGS_BACKEND: 'memory', TOLVY_SMOKE_SCRIPT: probe,
  };
  delete env.WAYLAND_DISPLAY;
  const tolvy = spawn('dbus-run-session', ['--', TOLVY_BIN], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  tolvy.stdout.on('data', (d) => (out += d));
  tolvy.stderr.on('data', (d) => (out += d));
  const answer = await new Promise((res) => {
    const timer = setInterval(() => {
      const m = /tolvy smoke: "?([^"\n]*)"?/.exec(out);
      if (m) {
        clearInterval(timer);
        res(m[1]);
      }
    }, 100);
    setTimeout(() => {
      clearInterval(timer);
      res(null);
    }, 300000);
  });
  tolvy.kill('SIGTERM');
  await new Promise((r) => (tolvy.exitCode === null ? tolvy.once('exit', r) : r()));
  x.proc.kill('SIGTERM');
  const ms = Number(answer);
  return Number.isFinite(ms) ? ms : null;
}

// The kind of work a trace event of the page's main thread stands for.
function workKind(name) {
  if (/^(UpdateLayoutTree|Document::updateStyle|Document::recalcStyle|Document::rebuildLayoutTree|ScheduleStyleRecalculation)$/.test(name)) return 'style';
  if (/^(Layout|LocalFrameView::layout|LocalFrameView::performLayout|InlineNode::)/.test(name)) return 'layout';
  if (/(Paint|Layerize|Commit|PrePaint|CompositingInputs|UpdateLayers|Raster|Canvas|CullRect)/.test(name)) return 'paint';
  if (/^(v8|V8|FunctionCall|EvaluateScript|FireAnimationFrame|EventDispatch|TimerFire|RunMicrotasks|BlinkScheduler_PerformMicrotaskCheckpoint|MinorGC|MajorGC|ResourceFetcher)/.test(name)) return 'script';
  return 'other';
}

// Scrolls `frames` frames under a trace and sums the thread time of the page's
// main thread by kind of work (each event's own time, its children taken off).
async function tracedScroll(context, page, frames) {
  const cdp = await context.newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', (e) => events.push(...e.value));
  const complete = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
  await cdp.send('Tracing.start', {
    traceConfig: { includedCategories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'toplevel', 'blink', 'cc', 'v8', 'blink.user_timing'] },
    transferMode: 'ReportEvents',
  });
  await page.evaluate(async (n) => {
    const body = document.querySelector('.file-list__body');
    performance.mark('tolvy-scroll-start');
    for (let i = 0; i < n; i++) {
      await new Promise((r) => requestAnimationFrame(r));
      body.scrollTop += 90;
    }
    performance.mark('tolvy-scroll-end');
  }, frames);
  await cdp.send('Tracing.end');
  await complete;
  await cdp.detach();
  const threadName = new Map();
  for (const e of events) if (e.ph === 'M' && e.name === 'thread_name') threadName.set(`${e.pid}:${e.tid}`, e.args.name);
  const marks = events.filter((e) => e.name === 'tolvy-scroll-start' || e.name === 'tolvy-scroll-end');
  const from = Math.min(...marks.map((e) => e.ts));
  const to = Math.max(...marks.map((e) => e.ts));
  const mainOf = new Map();
  for (const e of events) {
    const key = `${e.pid}:${e.tid}`;
    if (e.ph === 'X' && threadName.get(key) === 'CrRendererMain' && e.ts >= from && e.ts <= to) {
      if (!mainOf.has(key)) mainOf.set(key, []);
      mainOf.get(key).push(e);
    }
  }
  const list = [...mainOf.values()].sort((a, b) => b.length - a.length)[0] ?? [];
  list.sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const totals = { script: 0, style: 0, layout: 0, paint: 0, other: 0 };
  const stack = [];
  const open = [];
  for (const e of list) {
    while (stack.length && stack[stack.length - 1].end <= e.ts) stack.pop();
    const cost = e.tdur ?? e.dur;
    if (stack.length) stack[stack.length - 1].self -= cost;
    const rec = { name: e.name, end: e.ts + e.dur, self: cost };
    stack.push(rec);
    open.push(rec);
  }
  for (const rec of open) totals[workKind(rec.name)] += Math.max(0, rec.self) / 1000;
  const perFrame = Object.fromEntries(Object.entries(totals).map(([k, v]) => [k, v / frames]));
  return { perFrame, total: Object.values(perFrame).reduce((a, b) => a + b, 0) };
}

async function main() {
  const dir = mkdtempSync(join(tmpdir(), 'tolvy-page-bench-'));
  try {
    // A fresh library with its schema, then 100,000 rows written into it.
    let host = await startTolvyOnData(dir);
    await host.stop();
    const db = join(dir, 'data', 'Tolvy', 'library.db');
    if (!existsSync(db)) throw new Error('the library was not created');
    writeLibrary(db, join(dir, 'Samples'));
    // The folders and files exist on disk, so the folder tree does not find them gone.
    for (let p = 0; p < 250; p++) mkdirSync(join(dir, 'Samples', `Pack${p}`), { recursive: true });
    for (let i = 0; i < FILES; i++) writeFileSync(join(dir, 'Samples', `Pack${i % 250}`, `${words[i % 8]}_${i}.wav`), '');
    host = await startTolvyOnData(dir);

    const profile = mkdtempSync(join(tmpdir(), 'tolvy-page-bench-profile-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      chromiumSandbox: false,
      viewport: { width: 1280, height: 800 },
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-frame-rate-limit',
        '--disable-gpu-vsync', '--disable-background-networking', '--disable-component-update'],
    });
    const page = context.pages()[0] ?? (await context.newPage());
    const peakCalls = [];
    page.on('request', (r) => {
      if (decodeURIComponent(new URL(r.url()).pathname).endsWith('/ipc/get_mini_peaks')) peakCalls.push(r.url());
    });
    step('library written');
    await page.goto(host.url);
    await page.waitForFunction((n) => document.querySelector('[data-region="filelist"]')?.dataset.rows === String(n), FILES, { timeout: 300000 });
    await page.waitForTimeout(500);

    step('listed');
    // (a) first rows painted after a list request, against the bare round trip.
    const pageTimes = [];
    const bareTimes = [];
    for (let i = 0; i < RUNS; i++) {
      pageTimes.push(await firstPaintAfter(page, 'sort-name'));
      await page.waitForTimeout(300);
      const sort = await page.evaluate(() => JSON.parse(localStorage.getItem('tolvy_sort')));
      bareTimes.push((await bareList(page, { sortBy: sort.sortBy, sortDir: sort.sortDir })).ms);
    }
    const a = median(pageTimes) / median(bareTimes);

    step('(a) done');
    // (b) rows in the DOM.
    const dom = await page.evaluate(() => ({
      rows: document.querySelectorAll('.file-row').length,
      height: document.querySelector('.file-list__body').clientHeight,
    }));
    const allowed = Math.ceil(dom.height / ROW_H) + 1 + 2 * OVERSCAN;

    step('(b) done');
    // (c) continuous scrolling, frame by frame.
    const frames = await page.evaluate(async () => {
      const body = document.querySelector('.file-list__body');
      const deltas = [];
      let last = performance.now();
      for (let i = 0; i < 400; i++) {
        await new Promise((r) => requestAnimationFrame(r));
        const now = performance.now();
        deltas.push(now - last);
        last = now;
        body.scrollTop += 90;
      }
      return deltas.slice(5);
    });
    const under = frames.filter((d) => d < 16.7).length / frames.length;
    const traced = await tracedScroll(context, page, 300);
    const kinds = Object.entries(traced.perFrame).map(([k, v]) => `${k} ${fmt(v, 1)}`).join(', ');

    step('(c) done');
    // (e) one waveform request per change of the drawn rows.
    await page.locator('.file-list__body').evaluate((el) => (el.scrollTop = 0));
    await page.waitForTimeout(800);
    const before = peakCalls.length;
    const JUMPS = 10;
    for (let k = 1; k <= JUMPS; k++) {
      await page.locator('.file-list__body').evaluate((el, y) => (el.scrollTop = y), k * 200000);
      await page.waitForTimeout(400);
    }
    const peakRequests = peakCalls.length - before;

    step('(e) done');
    // (d) a typed search: shown minus the 300 ms debounce, against the command's own time.
    const search = 'snare_4242';
    const field = page.locator('.toolbar-search-input');
    const searchPage = [];
    const searchBare = [];
    for (let i = 0; i < RUNS; i++) {
      await field.fill('');
      await page.waitForFunction((n) => document.querySelector('[data-region="filelist"]')?.dataset.rows === String(n), FILES, { timeout: 120000 });
      await page.waitForTimeout(300);
      const t0 = await page.evaluate(() => performance.now());
      await field.fill(search);
      const shownAt = await page.evaluate(
        () =>
          new Promise((res) => {
            const check = () => {
              const n = Number(document.querySelector('[data-region="filelist"]')?.dataset.rows);
              if (n > 0 && n < 1000 && document.querySelector('.file-row')) requestAnimationFrame(() => res(performance.now()));
              else setTimeout(check, 2);
            };
            check();
          }),
      );
      searchPage.push(shownAt - t0 - 300);
      const sort = await page.evaluate(() => JSON.parse(localStorage.getItem('tolvy_sort')));
      searchBare.push((await bareList(page, { search, sortBy: sort.sortBy, sortDir: sort.sortDir })).ms);
    }
    await field.fill('');
    const d = median(searchPage) / median(searchBare);
    const loopbackMs = median(bareTimes);

    await context.close();
    rmSync(profile, { recursive: true, force: true });
    await host.stop();

    step('(d) done');
    // (f) the desktop window under Xvfb.
    let desktop = null;
    try {
      desktop = await desktopListMs(dir, { sortBy: 'name', sortDir: 'asc' });
    } catch (e) {
      console.error('the desktop measurement did not run:', e.message);
    }

    const rows = [
      ['(a) first rows painted / bare get_files + JSON.parse', `${fmt(a)}x (${fmt(median(pageTimes), 0)} ms vs ${fmt(median(bareTimes), 0)} ms)`, '≤ 1.5x', a <= 1.5],
      ['(b) rows in the DOM / visible + 2 × overscan', `${dom.rows} / ${allowed}`, '≤ 1', dom.rows <= allowed],
      ['(c) scrolling frames under 16.7 ms', `${fmt(under * 100, 1)} % (median frame ${fmt(median(frames), 1)} ms)`, '≥ 95 %', under >= 0.95],
      ['(c) main-thread CPU per scroll frame / 16.7 ms', `${fmt(traced.total / 16.7)}x (${fmt(traced.total, 1)} ms: ${kinds})`, '≤ 1x', traced.total <= 16.7],
      ['(d) search shown after the debounce / the command', `${fmt(d)}x (${fmt(median(searchPage), 0)} ms vs ${fmt(median(searchBare), 0)} ms)`, '≤ 1.5x', d <= 1.5],
      ['(e) get_mini_peaks requests / changes of the drawn rows', `${peakRequests} / ${JUMPS}`, '1', peakRequests === JUMPS],
      ['(f) desktop window / loopback host, 100,000 rows', desktop === null ? 'not measured' : `${fmt(desktop / loopbackMs)}x (${fmt(desktop, 0)} ms vs ${fmt(loopbackMs, 0)} ms)`, '≤ 2x', desktop !== null && desktop / loopbackMs <= 2],
    ];
    console.log(`page speed, ${FILES.toLocaleString('en')} files (load average ${loadavg().map((x) => x.toFixed(1)).join(' ')} at the end)`);
    console.log('| ratio | measured | aim |');
    console.log('|---|---|---|');
    for (const [what, measured, aim, met] of rows) console.log(`| ${what} | ${measured} | ${aim}: ${met ? 'met' : 'missed'} |`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// ---- (g) Audition ---------------------------------------------------------
// With autoplay on, the arrow key to the media element's `playing` event, for
// 20 files of each kind in a row, in Chromium through the loopback host and in
// the desktop window under Xvfb, beside the time the same files take to
// `fetch` (whole, into an ArrayBuffer) in the same page, and the time a bare
// media element in the same page takes from that fetch to `playing` (the
// floor any player meets on this machine at this moment).
const AUDITION_FILES = 20;
// In the list's name order, so each kind's first row lies next to the last
// row played before it (the list draws only the rows near the view).
const AUDITION_KINDS = [
  { prefix: 'loop', what: '6 s loop, 48 kHz/24-bit stereo', seconds: 6, aim: 100 },
  { prefix: 'shot', what: '1 s one-shot, 48 kHz/24-bit stereo', seconds: 1, aim: 50 },
];

function writeAuditionLibrary(root) {
  for (const kind of AUDITION_KINDS) {
    // One more than measured: the first file is selected by a click.
    for (let i = 0; i <= AUDITION_FILES; i++) {
      writeWavFormat(join(root, `${kind.prefix}_${String(i).padStart(2, '0')}.wav`), { seconds: kind.seconds, rate: 48000, channels: 2, bits: 24 });
    }
  }
}

// The in-page measurement, shared by both hosts: a function body that takes
// `press` (presses the arrow key once) and `selectFirst(prefix)`, and returns
// per kind the arrow → playing and fetch times in ms.
const AUDITION_PAGE_CODE = `
  const kinds = ${JSON.stringify(AUDITION_KINDS.map((k) => k.prefix))};
  const count = ${AUDITION_FILES};
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  const media = [];
  if (!window.__auditionHooked) {
    window.__auditionHooked = true;
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function (...args) {
      if (!media.includes(this)) {
        media.push(this);
        this.addEventListener('playing', (e) => { if (window.__audition && window.__audition.playing === null) window.__audition.playing = performance.now(); });
      }
      return play.apply(this, args);
    };
    document.addEventListener('keydown', (e) => { if (window.__audition && window.__audition.key === null) window.__audition.key = performance.now(); }, true);
  }
  const rows = () => [...document.querySelectorAll('.file-row')];
  const rowOf = (name) => rows().find((r) => r.querySelector('.name-col')?.textContent?.trim() === name);
  const player = () => document.querySelector('[data-region="player"]');
  async function until(test, ms = 20000) {
    for (let waited = 0; waited < ms; waited += 5) { if (test()) return true; await pause(5); }
    return false;
  }
  const out = {};
  for (const prefix of kinds) {
    window.__audition = { key: null, playing: null };
    await selectFirst(prefix + '_00');
    if (!(await until(() => window.__audition.playing !== null))) return { error: 'the first ' + prefix + ' never played' };
    await pause(300);
    const keyToPlaying = [];
    for (let i = 1; i <= count; i++) {
      window.__audition = { key: null, playing: null };
      await press();
      if (!(await until(() => window.__audition.playing !== null))) return { error: prefix + ' ' + i + ' never played: ' + JSON.stringify(player().dataset) };
      keyToPlaying.push(window.__audition.playing - window.__audition.key);
      await pause(250);
    }
    const fetchMs = [];
    for (let i = 1; i <= count; i++) {
      const name = prefix + '_' + String(i).padStart(2, '0');
      const path = window.__auditionRoot + '/' + name + '.wav';
      const t0 = performance.now();
      const bytes = await (await fetch(window.__TOLVY_IPC__.convertFileSrc(path))).arrayBuffer();
      fetchMs.push(performance.now() - t0);
      if (bytes.byteLength < 1000) return { error: 'fetched ' + bytes.byteLength + ' bytes of ' + name };
    }
    // The floor for this machine at this moment: a bare media element in the
    // same page, the same file fetched and played from a blob, nothing else.
    const barePlay = [];
    const bare = new Audio();
    for (let i = 1; i <= count; i++) {
      const path = window.__auditionRoot + '/' + prefix + '_' + String(i).padStart(2, '0') + '.wav';
      const t0 = performance.now();
      const blob = await (await fetch(window.__TOLVY_IPC__.convertFileSrc(path))).blob();
      const url = URL.createObjectURL(blob);
      const started = new Promise((r) => bare.addEventListener('playing', r, { once: true }));
      bare.src = url;
      bare.play().catch(() => {});
      if ((await Promise.race([started.then(() => true), pause(20000).then(() => false)])) === false) return { error: 'the bare element never played' };
      barePlay.push(performance.now() - t0);
      bare.pause();
      URL.revokeObjectURL(url);
      await pause(100);
    }
    out[prefix] = { keyToPlaying, fetchMs, barePlay };
  }
  return out;
`;

async function auditionInChromium(host, root) {
  const profile = mkdtempSync(join(tmpdir(), 'tolvy-audition-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    chromiumSandbox: false,
    viewport: { width: 1280, height: 800 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
  });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(host.url);
    await page.waitForFunction((n) => document.querySelector('[data-region="filelist"]')?.dataset.rows === String(n), 2 * (AUDITION_FILES + 1), { timeout: 120000 });
    // Play on select, set as a user would.
    await page.click('[data-action="settings"]');
    if (!(await page.locator('[data-control="setting-autoplay"]').isChecked())) await page.click('.settings-row:has([data-control="setting-autoplay"]) span');
    await page.keyboard.press('Escape');
    await page.click('.head-cell[data-col="name"]');
    await page.waitForFunction(() => document.querySelector('.file-row[data-index="0"] .name-col')?.textContent.trim() === 'loop_00');
    await page.evaluate((r) => (window.__auditionRoot = r), root);
    await page.exposeFunction('__auditionPress', () => page.keyboard.press('ArrowDown'));
    await page.exposeFunction('__auditionSelect', async (name) => {
      await page.locator('.file-row', { has: page.locator(`.name-col:text-is("${name}")`) }).click();
    });
    return await page.evaluate(
      (code) => new Function('press', 'selectFirst', `return (async () => {${code}})();`)(window.__auditionPress, window.__auditionSelect),
      AUDITION_PAGE_CODE,
    );
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

// The desktop window runs the same code as its probe script; the key is a
// synthetic keydown on the document, the row a click on its element.
async function auditionInDesktop(dir, root) {
  const x = await startXvfb();
  const probe = join(dir, 'audition-probe.js');
  writeFileSync(
    probe,
    `const pause0 = (ms) => new Promise((r) => setTimeout(r, ms));
     for (let i = 0; i < 600 && document.querySelectorAll('.file-row').length === 0; i++) await pause0(100);
     document.querySelector('.head-cell[data-col="name"]').click();
     for (let i = 0; i < 100 && document.querySelector('.file-row[data-index="0"] .name-col')?.textContent.trim() !== 'loop_00'; i++) await pause0(50);
     window.__auditionRoot = ${JSON.stringify(root)};
     const press = async () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', code: 'ArrowDown', bubbles: true, cancelable: true }));
     const selectFirst = async (name) => [...document.querySelectorAll('.file-row')].find((r) => r.querySelector('.name-col')?.textContent?.trim() === name).click();
     const result = await (async () => {${AUDITION_PAGE_CODE}})();
     return JSON.stringify(result);`,
  );
  const env = {
    ...process.env, DISPLAY: x.display, HOME: join(dir, 'home'), XDG_DATA_HOME: join(dir, 'data'),
    XDG_CONFIG_HOME: join(dir, 'config'), NO_AT_BRIDGE: '1', GSETTINGS_BACKEND: 'memory', TOLVY_SMOKE_SCRIPT: probe,
  };
  delete env.WAYLAND_DISPLAY;
  const tolvy = spawn('dbus-run-session', ['--', TOLVY_BIN], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  tolvy.stdout.on('data', (d) => (out += d));
  tolvy.stderr.on('data', (d) => (out += d));
  const answer = await new Promise((res) => {
    const timer = setInterval(() => {
      const m = /tolvy smoke: (.*)/.exec(out);
      if (m) {
        clearInterval(timer);
        res(m[1]);
      }
    }, 100);
    setTimeout(() => {
      clearInterval(timer);
      res(null);
    }, 300000);
  });
  tolvy.kill('SIGTERM');
  await new Promise((r) => (tolvy.exitCode === null ? tolvy.once('exit', r) : r()));
  x.proc.kill('SIGTERM');
  if (answer === null) throw new Error(`no answer from the desktop window:\n${out.slice(-2000)}`);
  // The probe's answer is logged as JSON text of the JSON text.
  let parsed = JSON.parse(answer);
  if (typeof parsed === 'string') parsed = JSON.parse(parsed);
  return parsed;
}

async function auditionBench() {
  const dir = mkdtempSync(join(tmpdir(), 'tolvy-audition-bench-'));
  try {
    const root = join(dir, 'Samples');
    writeAuditionLibrary(root);
    let host = await startTolvyOnData(dir);
    // The folder is added and scanned through the command bridge of a page.
    const profile = mkdtempSync(join(tmpdir(), 'tolvy-audition-scan-'));
    const context = await chromium.launchPersistentContext(profile, { executablePath: CHROMIUM, headless: true, chromiumSandbox: false, args: ['--headless', '--no-sandbox'] });
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(host.url);
    await addFolderAndScan(page, root, 2 * (AUDITION_FILES + 1));
    // Play on select, for the desktop window too (it reads the stored setting).
    await page.evaluate(() => window.__TOLVY_IPC__.invoke('set_setting', { key: 'autoplay', value: 'true' }));
    await context.close();
    rmSync(profile, { recursive: true, force: true });
    step('audition library scanned');

    const inChromium = await auditionInChromium(host, root);
    await host.stop();
    step('audition in Chromium done');
    let inDesktop = null;
    try {
      inDesktop = await auditionInDesktop(dir, root);
    } catch (e) {
      console.error('the desktop measurement did not run:', e.message);
    }
    step('audition in the desktop window done');

    console.log(`audition, arrow key → media \`playing\`, median of ${AUDITION_FILES} files (load average ${loadavg().map((x) => x.toFixed(1)).join(' ')} at the end)`);
    console.log('| host | file | arrow → playing | fetch of the same files | bare element: fetch → playing | arrow / bare | aim |');
    console.log('|---|---|---|---|---|---|---|');
    for (const [label, result] of [['Chromium (--serve)', inChromium], ['desktop window (Xvfb)', inDesktop]]) {
      for (const kind of AUDITION_KINDS) {
        const r = result?.[kind.prefix];
        if (!r) {
          console.log(`| ${label} | ${kind.what} | not measured${result?.error ? `: ${result.error}` : ''} | | | | ≤ ${kind.aim} ms |`);
          continue;
        }
        const play = median(r.keyToPlaying);
        const got = median(r.fetchMs);
        const bare = median(r.barePlay);
        console.log(`| ${label} | ${kind.what} | ${fmt(play, 1)} ms (min ${fmt(Math.min(...r.keyToPlaying), 1)}, max ${fmt(Math.max(...r.keyToPlaying), 1)}) | ${fmt(got, 1)} ms | ${fmt(bare, 1)} ms | ${fmt(play / bare)}x | ≤ ${kind.aim} ms: ${play <= kind.aim ? 'met' : 'missed'} |`);
      }
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

if (process.argv.includes('--audition')) await auditionBench();
else await main();
// The browser's and the hosts' pipes are closed; nothing is left to wait for.
process.exit(0);
