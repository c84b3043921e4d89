// Speed of the page on a generated 100,000-file library with markup (run by
// hand: `node bench/page_bench.mjs` after scripts/build.sh; not part of the
// tests). Every figure is a ratio against a reference measured in the same run,
// with Chromium at its default frame pacing:
//   (a) navigation to the first rows painted, each in a fresh browser (a new Chromium process
//       with a fresh profile) / a bare fetch of the same get_files answer + JSON.parse, each the
//       first thing a fresh browser does in a blank page of the host's origin
//   (b) rows in the DOM / visible rows + 2 × overscan
//   (c) scrolling 5 s, one step a frame: the page's main-thread CPU time per frame (from a trace)
//       against a minimal hand-written virtual list of the same rows (bench/minimal-list.html:
//       34 px rows, overscan 10, 12 text cells and a canvas per row) in a page of its own, in a
//       browser of its own, its box where the page's list body is, at the same viewport and
//       pacing; and the share of frames presented within 16.7 ms of the one before
//   (d) a 5-letter search typed key by key, and clearing it, both with the library unchanged (the
//       page may show its last unsearched answer again) and after a file's edit (a favourite
//       starred among the hits, so the page must fetch the list): from the last key to the rows
//       shown, the 300 ms debounce taken off / a bare fetch + JSON.parse of the same answer
//   (e) get_mini_peaks requests / jumps of the drawn rows, and during the 5 s scroll
//   (f) navigation to the first rows in the desktop window under Xvfb, each a fresh window with
//       the web view's cache and storage emptied / the same in fresh Chromium browsers
//   JS heap after the first rows (after a garbage collection) / the answer's JSON size
// The library is written straight into a fresh database (rows need not exist on
// disk for a list): 16 % of rows with a tempo, 20 % with tags, 5 % favourites,
// 2 % with a comment, 3 % copies of another row's metrics (duplicates).
//
// `--first-rows` measures only (a) and (f), navigation to the first rows in both hosts;
// audition is measured by bench/audition_bench.mjs.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startTolvyOnData } from '../tests/e2e/support.mjs';
import { freshBrowser, median, probeInWindow, startXvfb, step } from './benchlib.mjs';

const FILES = Number(process.env.TOLVY_BENCH_FILES ?? 100000);
const FIRST_ROWS_ONLY = process.argv.includes('--first-rows');
const RUNS = 5;
const DESKTOP_RUNS = 3;
const OVERSCAN = 10;
const ROW_H = 34;
const SCROLL_MS = 5000;
const SCROLL_STEP = 90;
const DEBOUNCE_MS = 300;
const SEARCH = 'snare';

const fmt = (x, d = 2) => x.toFixed(d);

const words = ['kick', 'snare', 'hat', 'clap', 'loop', 'pad', 'bass', 'perc'];
const tagNames = ['dark', 'punchy', 'warm', 'vintage', 'wide', 'dry', 'wet', 'lofi', 'crisp', 'deep', 'airy', 'gritty'];

function writeLibrary(dbPath, root) {
  const peaks = Buffer.alloc(800);
  for (let i = 0; i < 200; i++) peaks.writeFloatLE(Math.exp(-i / 40) * (0.6 + 0.4 * Math.sin(i / 3) ** 2), i * 4);
  // `j` seeds a row's metrics: 3 % of rows take those of a row 50 before them, a copy in another pack.
  const sql = `
PRAGMA journal_mode = WAL;
BEGIN;
INSERT INTO folders (id, path, added_at) VALUES (1, '${root}', 1);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${FILES - 1})
INSERT INTO files (folder_id, path, name, duration, file_size, channels, bit_depth, sample_rate, category,
                   date_added, peaks_mini, file_created_at, peak_abs, rms_total, bpm, bpm_source, is_favorite, comment)
SELECT 1,
       '${root}/Pack' || (i % 250) || '/' || w || '_' || j || '.wav',
       w || '_' || j || '.wav',
       0.1 + (j % 900) / 100.0 + j / 1e7, 20000 + j * 7, 1 + j % 2, CASE j % 3 WHEN 0 THEN 16 WHEN 1 THEN 24 ELSE 32 END,
       CASE j % 2 WHEN 0 THEN 44100 ELSE 48000 END, CASE WHEN i % 7 = 0 THEN 'bd' WHEN i % 11 = 0 THEN 'sd' ELSE 'none' END,
       1700000000 + i, X'${peaks.toString('hex')}', 1600000000 + i, 0.1 + (j % 89) / 100.0, 0.01 + (j % 53) / 1000.0,
       CASE WHEN i % 25 < 4 THEN 80 + i % 90 END, CASE WHEN i % 25 < 4 THEN 'path' END,
       CASE WHEN i % 20 = 3 THEN 1 ELSE 0 END, CASE WHEN i % 50 = 7 THEN 'kept for the ' || w || ' layer' ELSE '' END
FROM (SELECT i, CASE WHEN i % 100 < 3 AND i >= 50 THEN i - 50 ELSE i END AS j,
             CASE (CASE WHEN i % 100 < 3 AND i >= 50 THEN i - 50 ELSE i END) % 8
             ${words.map((w, k) => `WHEN ${k} THEN '${w}'`).join(' ')} END AS w FROM n);
${tagNames.map((t, k) => `INSERT INTO tags (id, name, created_at) VALUES (${k + 1}, '${t}', 1);`).join('\n')}
INSERT INTO file_tags (file_id, tag_id) SELECT id, 1 + id % 12 FROM files WHERE id % 5 = 1;
INSERT INTO file_tags (file_id, tag_id) SELECT id, 1 + (id / 5) % 12 FROM files WHERE id % 10 = 1 AND (id / 5) % 12 <> id % 12;
COMMIT;`;
  execFileSync('sqlite3', [dbPath], { input: sql });
}

const libraryPath = (root, i) => {
  const j = i % 100 < 3 && i >= 50 ? i - 50 : i;
  return join(root, `Pack${i % 250}`, `${words[j % 8]}_${j}.wav`);
};

// The bare floor: the same request the page makes, fetched and parsed in the
// page with nothing else around it.
const bareList = (page, base, filters) =>
  page.evaluate(
    async ({ base, filters }) => {
      const t0 = performance.now();
      const res = await fetch(new URL('ipc/get_files', base), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ filters }),
        credentials: 'omit',
        cache: 'no-store',
      });
      const rows = JSON.parse(await res.text());
      return { ms: performance.now() - t0, rows: rows.length };
    },
    { base, filters },
  );

// A blank document of the host's origin (a path the host does not serve), so
// the page's own requests can be made from it with nothing of the page loaded.
const blankOf = (base) => new URL('bench-blank', base).href;

// The bare floor of the first rows: a fresh browser whose first act in a
// blank page of the host's origin is the page's list request, fetched and parsed.
async function bareListInFreshBrowser(base, filters) {
  const browser = await freshBrowser();
  try {
    await browser.page.goto(blankOf(base));
    return await bareList(browser.page, base, filters);
  } finally {
    await browser.close();
  }
}

// Navigation to the frame that paints the first rows (the page marks it).
const firstRowsMark = (page) =>
  page.waitForFunction(() => performance.getEntriesByName('tolvy-first-rows')[0]?.startTime, null, {
    timeout: 300000,
    polling: 50,
  }).then((h) => h.jsonValue());

const rowsShown = (page, n) =>
  page.evaluate(
    (n) =>
      new Promise((res) => {
        const check = () => {
          const list = document.querySelector('[data-region="filelist"]');
          if (list?.dataset.rows === String(n) && list.dataset.loading === 'false' && document.querySelector('.file-row'))
            requestAnimationFrame(() => res(performance.now()));
          else requestAnimationFrame(check);
        };
        check();
      }),
    n,
  );

// Navigation to the first rows painted in the desktop window, read from the
// page's own mark by the host's diagnostic probe; one fresh window a run, its
// web view's cache and storage emptied before it starts.
const WEB_VIEW_ID = 'com.quenvar.tolvy';
async function desktopFirstRows(dir) {
  const x = await startXvfb();
  const probe = join(dir, 'probe.js');
  writeFileSync(
    probe,
    `for (let i = 0; i < 6000; i++) {
       const m = performance.getEntriesByName('tolvy-first-rows')[0];
       if (m) return String(m.startTime);
       await new Promise((r) => setTimeout(r, 50));
     }
     return 'no rows';`,
  );
  const times = [];
  try {
    for (let run = 0; run < DESKTOP_RUNS; run++) {
      // As fresh as Chromium's new profile: the web view's disk cache and its
      // storage go (the library, in data/Tolvy, stays).
      rmSync(join(dir, 'home', '.cache'), { recursive: true, force: true });
      rmSync(join(dir, 'data', WEB_VIEW_ID), { recursive: true, force: true });
      const { answer } = await probeInWindow(x, dir, probe);
      const ms = Number(answer?.replace(/"/g, ''));
      if (!Number.isFinite(ms)) throw new Error(`the desktop window answered ${answer}`);
      times.push(ms);
    }
  } finally {
    x.proc.kill('SIGTERM');
  }
  return { median: median(times), times };
}

// The kind of work a trace event of the page's main thread stands for.
function workKind(name) {
  if (/^(UpdateLayoutTree|Document::updateStyle|Document::recalcStyle|Document::rebuildLayoutTree|ScheduleStyleRecalculation)$/.test(name)) return 'style';
  if (/^(Layout|LocalFrameView::layout|LocalFrameView::performLayout|InlineNode::)/.test(name)) return 'layout';
  if (/(Paint|Layerize|Commit|PrePaint|CompositingInputs|UpdateLayers|Raster|Canvas|CullRect)/.test(name)) return 'paint';
  if (/^(v8|V8|FunctionCall|EvaluateScript|FireAnimationFrame|EventDispatch|TimerFire|RunMicrotasks|BlinkScheduler_PerformMicrotaskCheckpoint|MinorGC|MajorGC|ResourceFetcher)/.test(name)) return 'script';
  return 'other';
}

// Scrolls the element `selector` for SCROLL_MS, one step a frame, under a
// trace; answers the page's main-thread CPU time per frame by kind of work
// (each event's own time, its children taken off) and the frame intervals.
async function tracedScroll(context, page, selector) {
  const cdp = await context.newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', (e) => events.push(...e.value));
  const complete = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
  await cdp.send('Tracing.start', {
    traceConfig: { includedCategories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'toplevel', 'blink', 'cc', 'v8', 'blink.user_timing'] },
    transferMode: 'ReportEvents',
  });
  const deltas = await page.evaluate(
    async ({ selector, ms, stepPx }) => {
      const body = document.querySelector(selector);
      body.scrollTop = 0;
      await new Promise((r) => setTimeout(r, 300));
      await new Promise((r) => requestAnimationFrame(r));
      performance.mark('tolvy-scroll-start');
      const out = [];
      const t0 = performance.now();
      let last = t0;
      while (last - t0 < ms) {
        await new Promise((r) => requestAnimationFrame(r));
        const now = performance.now();
        out.push(now - last);
        last = now;
        body.scrollTop += stepPx;
      }
      performance.mark('tolvy-scroll-end');
      return out.slice(2);
    },
    { selector, ms: SCROLL_MS, stepPx: SCROLL_STEP },
  );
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
  const frames = deltas.length;
  const perFrame = Object.fromEntries(Object.entries(totals).map(([k, v]) => [k, v / frames]));
  const onTime = deltas.filter((d) => d <= 16.7).length / frames;
  return { perFrame, total: Object.values(perFrame).reduce((a, b) => a + b, 0), frames, onTime, medianFrame: median(deltas) };
}

// The scroll reference, in a page and a browser of its own: the minimal list
// of bench/minimal-list.html over the same rows, its box where the page's list
// body is (`rect`), scrolled and traced like the page's list.
const MINIMAL_LIST_HTML = readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'minimal-list.html'), 'utf8');

async function minimalListScroll(base, filters, rect) {
  const browser = await freshBrowser();
  try {
    const { page, context } = browser;
    await page.goto(blankOf(base));
    await page.setContent(MINIMAL_LIST_HTML);
    const rows = await page.evaluate((args) => window.mountMinimalList(args), { base, filters, rect, ROW_H, OVERSCAN });
    if (rows !== FILES) throw new Error(`the minimal list has ${rows} rows`);
    await page.waitForTimeout(500);
    return await tracedScroll(context, page, '#minimal-list');
  } finally {
    await browser.close();
  }
}

async function main() {
  const dir = mkdtempSync(join(tmpdir(), 'tolvy-page-bench-'));
  try {
    // A fresh library with its schema, then the rows written into it.
    let host = await startTolvyOnData(dir);
    await host.stop();
    const db = join(dir, 'data', 'Tolvy', 'library.db');
    if (!existsSync(db)) throw new Error('the library was not created');
    const root = join(dir, 'Samples');
    writeLibrary(db, root);
    // The folders and files exist on disk, so the folder tree does not find them gone.
    for (let p = 0; p < 250; p++) mkdirSync(join(root, `Pack${p}`), { recursive: true });
    for (let i = 0; i < FILES; i++) writeFileSync(libraryPath(root, i), '');
    host = await startTolvyOnData(dir);
    step('library written');

    // (a) navigation to the first rows, each in a fresh browser, against the
    // bare fetch + parse of the same answer, each in a fresh browser too.
    const navigate = async () => {
      const browser = await freshBrowser();
      let listBody = null;
      browser.page.on('request', (r) => {
        if (listBody === null && decodeURIComponent(new URL(r.url()).pathname).endsWith('/ipc/get_files')) listBody = r.postData();
      });
      try {
        await browser.page.goto(host.url);
        const ms = await firstRowsMark(browser.page);
        await browser.page.waitForFunction((n) => document.querySelector('[data-region="filelist"]')?.dataset.rows === String(n), FILES, { timeout: 300000 });
        // Where the navigation's time went, from the page's own timeline.
        const timeline = await browser.page.evaluate(() => {
          const nav = performance.getEntriesByType('navigation')[0];
          const resources = performance.getEntriesByType('resource');
          const list = resources.find((e) => e.name.endsWith('/ipc/get_files'));
          const scripts = resources.filter((e) => e.initiatorType === 'script' || e.name.endsWith('.js'));
          return {
            document: nav.responseEnd,
            scripts: Math.max(0, ...scripts.map((e) => e.responseEnd)),
            loaded: nav.domContentLoadedEventEnd,
            listSent: list?.startTime ?? NaN,
            listIn: list?.responseEnd ?? NaN,
          };
        });
        return { ms, timeline: { ...timeline, rows: ms }, filters: JSON.parse(listBody).filters };
      } finally {
        await browser.close();
      }
    };
    // One navigation untimed: the host reads the library for the first time
    // (the page and the bare fetch would not meet it alike), and the page's own
    // request names the filters the bare fetch repeats.
    const { filters } = await navigate();
    const navTimes = [];
    const timelines = [];
    const bareTimes = [];
    const bareOnce = async () => {
      const bare = await bareListInFreshBrowser(host.url, filters);
      if (bare.rows !== FILES) throw new Error(`the bare list has ${bare.rows} rows`);
      bareTimes.push(bare.ms);
    };
    for (let i = 0; i < RUNS; i++) {
      // Alternately first, so neither side gets the quieter moments.
      if (i % 2 === 1) await bareOnce();
      const nav = await navigate();
      if (JSON.stringify(nav.filters) !== JSON.stringify(filters)) throw new Error('the page asked for another list');
      navTimes.push(nav.ms);
      timelines.push(nav.timeline);
      if (i % 2 === 0) await bareOnce();
    }
    const a = median(navTimes) / median(bareTimes);
    const chromiumRows = median(navTimes);
    const range = (xs) => `${fmt(Math.min(...xs), 0)}–${fmt(Math.max(...xs), 0)}`;
    const firstRowsLine = `${fmt(a)}x (${fmt(chromiumRows, 0)} ms vs ${fmt(median(bareTimes), 0)} ms; ${range(navTimes)} vs ${range(bareTimes)})`;
    const timelineLine = `navigation in a fresh browser, medians in ms from its start: document ${
      ['document', 'scripts', 'loaded', 'listSent', 'listIn', 'rows']
        .map((k) => `${{ document: 'in', scripts: 'scripts in', loaded: 'DOMContentLoaded', listSent: 'list sent', listIn: 'list answer in', rows: 'first rows' }[k]} ${fmt(median(timelines.map((t) => t[k])), 0)}`)
        .join(', ')}; bare fetch + parse ${fmt(median(bareTimes), 0)}`;
    step('(a) done');
    if (FIRST_ROWS_ONLY) {
      await host.stop();
      const desktop = await desktopFirstRows(dir);
      step('(f) done');
      console.log(`first rows, ${FILES.toLocaleString('en')} files, median of ${RUNS} fresh browsers and ${DESKTOP_RUNS} fresh windows (load average ${loadavg().map((x) => x.toFixed(1)).join(' ')} at the end)`);
      console.log('| ratio | measured | aim |');
      console.log('|---|---|---|');
      console.log(`| (a) navigation → first rows / bare get_files fetch + JSON.parse, each in a fresh browser | ${firstRowsLine} | ≤ 1.3x: ${a <= 1.3 ? 'met' : 'missed'} |`);
      console.log(`| (f) desktop window navigation → first rows / Chromium, each fresh | ${fmt(desktop.median / chromiumRows)}x (${fmt(desktop.median, 0)} ms vs ${fmt(chromiumRows, 0)} ms; ${range(desktop.times)}) | ≤ 1.3x: ${desktop.median / chromiumRows <= 1.3 ? 'met' : 'missed'} |`);
      console.log(timelineLine);
      return;
    }

    // The page for (b) to (e), in a fresh browser of its own.
    const browser = await freshBrowser();
    const { context, page } = browser;
    const peakCalls = [];
    let listCalls = 0;
    page.on('request', (r) => {
      const path = decodeURIComponent(new URL(r.url()).pathname);
      if (path.endsWith('/ipc/get_mini_peaks')) peakCalls.push(Date.now());
      if (path.endsWith('/ipc/get_files')) listCalls += 1;
    });
    await page.goto(host.url);
    await page.waitForFunction((n) => document.querySelector('[data-region="filelist"]')?.dataset.rows === String(n), FILES, { timeout: 300000 });
    await page.waitForTimeout(500);
    const answerBytes = await page.evaluate(
      async ({ base, filters }) =>
        (await (await fetch(new URL('ipc/get_files', base), { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ filters }) })).text()).length,
      { base: host.url, filters },
    );

    // JS heap after the first rows, after a collection.
    const cdp = await context.newCDPSession(page);
    await cdp.send('HeapProfiler.collectGarbage');
    const heap = (await cdp.send('Runtime.getHeapUsage')).usedSize;
    await cdp.detach();

    // (b) rows in the DOM.
    const dom = await page.evaluate(() => ({
      rows: document.querySelectorAll('.file-row').length,
      height: document.querySelector('.file-list__body').clientHeight,
    }));
    const allowed = Math.ceil(dom.height / ROW_H) + 1 + 2 * OVERSCAN;
    step('(b) done');

    // (c) scrolling 5 s: the page's list here; the minimal list later, alone.
    const callsBeforeScroll = peakCalls.length;
    const app = await tracedScroll(context, page, '.file-list__body');
    await page.waitForTimeout(500);
    const scrollPeakCalls = peakCalls.length - callsBeforeScroll;
    const listRect = await page.evaluate(() => {
      const r = document.querySelector('.file-list__body').getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height };
    });
    step('(c) the page scrolled');

    // (e) one waveform request per jump of the drawn rows.
    await page.locator('.file-list__body').evaluate((el) => (el.scrollTop = 0));
    await page.waitForTimeout(800);
    const before = peakCalls.length;
    const JUMPS = 10;
    for (let k = 1; k <= JUMPS; k++) {
      await page.locator('.file-list__body').evaluate((el, y) => (el.scrollTop = y), k * 200000 + 17);
      await page.waitForTimeout(400);
    }
    const peakRequests = peakCalls.length - before;
    step('(e) done');

    // (d) a search typed key by key, then cleared, against the bare answers:
    // cleared once with the library as it was, once after a file's edit.
    const searched = { ...filters, search: SEARCH };
    const field = page.locator('.toolbar-search-input');
    // Into the text, clear of anything the field shows at its right end.
    const intoField = () => field.click({ position: { x: 12, y: 8 } });
    const typedPage = [];
    const typedBare = [];
    const clearedPage = [];
    const clearedBare = [];
    const changedPage = [];
    const changedBare = [];
    let clearedFetches = 0;
    let changedFetches = 0;
    let hits = 0;
    const typeSearch = async () => {
      await intoField();
      for (const key of SEARCH.slice(0, -1)) {
        await page.keyboard.press(key);
        await page.waitForTimeout(120);
      }
      const t0 = await page.evaluate(() => performance.now());
      await page.keyboard.press(SEARCH.at(-1));
      const ms = (await rowsShown(page, hits)) - t0 - DEBOUNCE_MS;
      await page.waitForTimeout(300);
      return ms;
    };
    // Answers the time to the whole list shown and the list requests made for it.
    const clearSearch = async () => {
      await intoField();
      await page.keyboard.press('Control+A');
      const calls = listCalls;
      const t1 = await page.evaluate(() => performance.now());
      await page.keyboard.press('Backspace');
      const ms = (await rowsShown(page, FILES)) - t1 - DEBOUNCE_MS;
      const fetched = listCalls - calls;
      await page.waitForTimeout(300);
      return { ms, fetched };
    };
    const starOfFirst = '.file-row[data-index="0"] [data-cell="favorite"]';
    for (let i = 0; i < RUNS; i++) {
      const bare = await bareList(page, host.url, searched);
      hits = bare.rows;
      typedBare.push(bare.ms);
      clearedBare.push((await bareList(page, host.url, filters)).ms);
      typedPage.push(await typeSearch());
      const cleared = await clearSearch();
      clearedPage.push(cleared.ms);
      clearedFetches += cleared.fetched;

      // A file's edit among the hits: its favourite mark, by a click on its star.
      await typeSearch();
      await page.locator('.file-list__body').evaluate((el) => (el.scrollTop = 0));
      const lit = await page.locator(starOfFirst).evaluate((el) => el.classList.contains('lit'));
      await page.locator(starOfFirst).click();
      await page.waitForFunction(
        ({ sel, lit }) => document.querySelector(sel)?.classList.contains('lit') === !lit,
        { sel: starOfFirst, lit },
      );
      await page.waitForTimeout(500);
      const changed = await clearSearch();
      if (changed.fetched === 0) throw new Error('the page showed the list of before the edit');
      changedPage.push(changed.ms);
      changedFetches += changed.fetched;
      changedBare.push((await bareList(page, host.url, filters)).ms);
    }
    const d = median(typedPage) / median(typedBare);
    const cleared = median(clearedPage) / median(clearedBare);
    const changed = median(changedPage) / median(changedBare);
    step('(d) done');
    await browser.close();

    // (c) the minimal list, in a page and a browser of its own.
    const minimal = await minimalListScroll(host.url, filters, listRect);
    const c = app.total / minimal.total;
    const kinds = (t) => Object.entries(t.perFrame).map(([k, v]) => `${k} ${fmt(v, 1)}`).join(', ');
    step('(c) done');
    await host.stop();

    // (f) the desktop window under Xvfb.
    let desktop = null;
    try {
      desktop = await desktopFirstRows(dir);
    } catch (e) {
      console.error('the desktop measurement did not run:', e.message);
    }
    step('(f) done');

    const rowsOut = [
      ['(a) navigation → first rows / bare get_files fetch + JSON.parse, each in a fresh browser', firstRowsLine, '≤ 1.3x', a <= 1.3],
      ['(b) rows in the DOM / visible + 2 × overscan', `${dom.rows} / ${allowed}`, '≤ 1', dom.rows <= allowed],
      ['(c) main-thread CPU per scroll frame / minimal virtual list in a page of its own', `${fmt(c)}x (${fmt(app.total, 2)} ms: ${kinds(app)} vs ${fmt(minimal.total, 2)} ms: ${kinds(minimal)})`, '≤ 1.2x', c <= 1.2],
      ['(c) scroll frames within 16.7 ms, list / minimal list', `${fmt(app.onTime * 100, 1)} % of ${app.frames} (median ${fmt(app.medianFrame, 1)} ms) / ${fmt(minimal.onTime * 100, 1)} % of ${minimal.frames} (median ${fmt(minimal.medianFrame, 1)} ms)`, '≥ 95 %', app.onTime >= 0.95],
      [`(d) "${SEARCH}" typed key by key, shown after the debounce / bare answer (${hits.toLocaleString('en')} rows)`, `${fmt(d)}x (${fmt(median(typedPage), 0)} ms vs ${fmt(median(typedBare), 0)} ms)`, '≤ 1.3x', d <= 1.3],
      ['(d) search cleared, library unchanged, shown after the debounce / bare get_files', `${fmt(cleared)}x (${fmt(median(clearedPage), 0)} ms vs ${fmt(median(clearedBare), 0)} ms; ${clearedFetches} list requests in ${RUNS} clearings)`, '≤ 1.3x', cleared <= 1.3],
      ['(d) search cleared after a file\'s edit, shown after the debounce / bare get_files', `${fmt(changed)}x (${fmt(median(changedPage), 0)} ms vs ${fmt(median(changedBare), 0)} ms; ${changedFetches} list requests in ${RUNS} clearings)`, '≤ 1.3x', changed <= 1.3],
      ['(e) get_mini_peaks requests / jumps of the drawn rows', `${peakRequests} / ${JUMPS}`, '≤ 1', peakRequests <= JUMPS],
      ['(e) get_mini_peaks requests during the 5 s scroll / frames', `${scrollPeakCalls} / ${app.frames}`, '≤ 0.2 (a start, a rest, and a frame held back now and then)', scrollPeakCalls * 5 <= app.frames],
      ['(f) desktop window navigation → first rows / Chromium, each fresh', desktop === null ? 'not measured' : `${fmt(desktop.median / chromiumRows)}x (${fmt(desktop.median, 0)} ms vs ${fmt(chromiumRows, 0)} ms; ${range(desktop.times)})`, '≤ 1.3x', desktop !== null && desktop.median / chromiumRows <= 1.3],
      ['JS heap after the first rows / the answer\'s JSON', `${fmt(heap / answerBytes)}x (${fmt(heap / 2 ** 20, 0)} MiB vs ${fmt(answerBytes / 2 ** 20, 0)} MiB)`, 'reported', true],
    ];
    console.log(`page speed, ${FILES.toLocaleString('en')} files (load average ${loadavg().map((x) => x.toFixed(1)).join(' ')} at the end)`);
    console.log('| ratio | measured | aim |');
    console.log('|---|---|---|');
    for (const [what, measured, aim, met] of rowsOut) console.log(`| ${what} | ${measured} | ${aim}: ${met ? 'met' : 'missed'} |`);
    console.log(timelineLine);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

if (process.argv.includes('--help')) {
  console.log(`usage: node bench/page_bench.mjs [--first-rows]
  (no flag)     every page figure, (a) to (f), Chromium through --serve and the desktop window under Xvfb
  --first-rows  only navigation → first rows, each in a fresh browser or window: (a) in Chromium and
                (f) the desktop window against it
TOLVY_BENCH_FILES sets the library's size (default 100000); build first with scripts/build.sh.`);
  process.exit(0);
}
await main();
// The browser's and the hosts' pipes are closed; nothing is left to wait for.
process.exit(0);
