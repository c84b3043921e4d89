// Playback that stalls under load, counted (run by hand: `node bench/stall_bench.mjs`
// after scripts/build.sh; not part of the tests). Fresh desktop windows under
// Xvfb, one after the other, list a generated library and play one file after another, each play
// started as a musician starts one: a click on a row and an arrow key with
// autoplay on, Space and a click on Play after a row was clicked and its
// file loaded paused with autoplay off. Beside it run N busy loops (8 by
// default, one per core of the machine it was written on). A play counts as
// stalled when its media element has not passed 0.3 s of the file within 2 s
// of the click or key; the bench then watches it 4 s more to tell a late
// start from one that never came, and notes the media element's state.
//
// Printed: per way of starting, the plays, the stalled ones, the time to 0.3 s
// (median, worst) and the plays whose started stream was left for the file's
// fetched bytes; then every stalled play with what the element said.
import { execFileSync, spawn } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { startTolvyOnData, writeWavFormat } from '../tests/e2e/support.mjs';
import { median, probeInWindow, probeValue, scanInBrowser, startXvfb, step } from './benchlib.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i >= 0 ? Number(process.argv[i + 1]) : fallback;
};
const PLAYS = arg('--plays', 50);
// Each window's first play is its media pipeline's first, the slowest.
const WINDOWS = arg('--windows', 5);
const LOOPS = arg('--loops', 8);
const FILES = 18;
const PASS_S = 0.3;
const LIMIT_MS = 2000;
const WATCH_MS = 4000;
// Every other file is the drag-out test's own (1.5 s, 22,050 Hz, mono, 16
// bit: 66 kB, served whole at once), the others 2 to 4 s in the formats a
// collection holds.
const RATES = [44100, 48000, 96000];
// A window's first play is started as the drag-out test starts its one.
const MODES = ['button', 'click', 'arrow', 'space'];

const nameOf = (i) => `take_${String(i).padStart(2, '0')}`;

function writeLibrary(root) {
  for (let i = 0; i < FILES; i++) {
    const format =
      i % 2 === 0
        ? { seconds: 1.5, rate: 22050, channels: 1, bits: 16 }
        : { seconds: 2 + (i % 5) * 0.5, rate: RATES[i % RATES.length], channels: 1 + (Math.floor(i / 2) % 2), bits: i % 4 === 1 ? 16 : 24 };
    writeWavFormat(join(root, `${nameOf(i)}.wav`), format);
  }
}

// The page's side: plays `plays` files, each started by the next of `modes`,
// and reports per play the time to 0.3 s (null past the limit) and, for a
// stalled one, the media element's state and the events it sent.
const PAGE_CODE = `
  const plays = Math.ceil(${PLAYS} / ${WINDOWS}), files = ${FILES}, modes = ${JSON.stringify(MODES)};
  const pass = ${PASS_S}, limit = ${LIMIT_MS}, watch = ${WATCH_MS};
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  async function until(test, ms) {
    const end = performance.now() + ms;
    while (performance.now() < end) { if (test()) return true; await pause(5); }
    return test();
  }
  const elements = [];
  const events = new Map();
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function (...args) {
    if (!elements.includes(this)) {
      elements.push(this);
      events.set(this, []);
      for (const e of ['waiting', 'stalled', 'playing', 'pause', 'error', 'emptied', 'canplaythrough', 'suspend'])
        this.addEventListener(e, () => events.get(this).push(e + '@' + Math.round(performance.now())));
    }
    return play.apply(this, args);
  };
  const settings = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('settings');
  const rows = () => [...document.querySelectorAll('.file-row')];
  const rowOf = (name) => rows().find((r) => r.querySelector('.name-col')?.textContent?.trim() === name);
  const player = () => document.querySelector('[data-region="player"]');
  const key = (code, key) => document.dispatchEvent(new KeyboardEvent('keydown', { key, code, bubbles: true, cancelable: true }));
  // The element that plays the file: the last one asked to play.
  const media = () => elements[elements.length - 1];
  const passed = () => { const m = media(); return m && !m.paused && m.currentTime > pass; };
  const stopPlayer = () => document.querySelector('.waveform-player [title="Stop"]').click();
  const results = [];
  let next = 0;
  const nameOf = (n) => 'take_' + String(n).padStart(2, '0');
  // Every second row, so a row clicked is never the one the player holds
  // (the arrow moves one down) and all rows but the last come in turn.
  const pick = () => { const n = next; next = (next + 2) % (files - 1); return n; };
  for (let i = 0; i < plays; i++) {
    const mode = modes[i % modes.length];
    stopPlayer();
    await pause(150);
    let start;
    if (mode === 'click') {
      settings.autoplay = true;
      const row = rowOf(nameOf(pick()));
      start = performance.now();
      row.click();
    } else if (mode === 'arrow') {
      settings.autoplay = true;
      rowOf(nameOf(pick())).click();
      await until(passed, limit);
      await pause(200);
      start = performance.now();
      key('ArrowDown', 'ArrowDown');
    } else {
      settings.autoplay = false;
      rowOf(nameOf(pick())).click();
      await until(() => player().dataset.ready === 'true', 10000);
      // A musician looks at the waveform a moment before pressing play.
      await pause((i * 137) % 400);
      start = performance.now();
      if (mode === 'space') key('Space', ' ');
      else document.querySelector('[data-control="play"]').click();
    }
    const inTime = await until(passed, limit);
    const took = passed() ? performance.now() - start : null;
    const r = { mode, ms: inTime ? Math.round(took) : null };
    // The element left its stream after it had started (for its fetched bytes).
    const since = (m) => (m ? events.get(m).filter((e) => Number(e.split('@')[1]) >= start).map((e) => e.split('@')[0]) : []);
    const seen = since(media());
    r.left = seen.indexOf('emptied', seen.indexOf('playing') + 1) > seen.indexOf('playing') && seen.includes('playing');
    if (!inTime) {
      const m = media();
      const late = await until(passed, watch);
      r.late = late ? Math.round(performance.now() - start) : null;
      r.state = m ? { t: +m.currentTime.toFixed(3), paused: m.paused, ready: m.readyState, network: m.networkState, error: m.error && m.error.code, src: m.currentSrc.slice(0, 12), events: events.get(m).filter((e) => Number(e.split('@')[1]) >= start - 50).map((e) => e.split('@')[0] + '+' + (Number(e.split('@')[1]) - Math.round(start))) } : 'no element';
    }
    results.push(r);
  }
  stopPlayer();
  settings.autoplay = true;
  return results;
`;

function busyLoops(n) {
  const loops = [];
  for (let i = 0; i < n; i++) loops.push(spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }));
  return loops;
}

async function main() {
  const dir = mkdtempSync(join(tmpdir(), 'tolvy-stall-bench-'));
  let loops = [];
  try {
    const root = join(dir, 'Samples');
    writeLibrary(root);
    const host = await startTolvyOnData(dir);
    await scanInBrowser(host, root, FILES);
    await host.stop();
    step('library scanned');

    // Each window starts as the drag-out test's does: a fresh profile whose
    // library knows the folder but none of its files, scanned by the page,
    // which plays while the scan's answers are still being shown.
    const db = join(dir, 'data', 'Tolvy', 'library.db');
    const folderId = Number(execFileSync('sqlite3', [db, 'SELECT id FROM folders LIMIT 1;']).toString().trim());
    const probe = join(dir, 'stall-probe.js');
    writeFileSync(
      probe,
      `const pause0 = (ms) => new Promise((r) => setTimeout(r, ms));
       await window.__TOLVY_IPC__.invoke('scan_folder', { folderId: ${folderId} });
       for (let i = 0; i < 600 && document.querySelectorAll('.file-row').length < ${FILES}; i++) await pause0(100);
       document.querySelector('.head-cell[data-col="name"]').click();
       for (let i = 0; i < 100 && document.querySelector('.file-row[data-index="0"] .name-col')?.textContent.trim() !== ${JSON.stringify(nameOf(0))}; i++) await pause0(50);
       const result = await (async () => {${PAGE_CODE}})();
       return JSON.stringify(result);`,
    );
    loops = busyLoops(LOOPS);
    step(`${LOOPS} busy loops started; ${PLAYS} plays in ${WINDOWS} windows`);
    const results = [];
    const load = [];
    for (let w = 0; w < WINDOWS; w++) {
      const windowDir = join(dir, `window-${w}`);
      cpSync(join(dir, 'data'), join(windowDir, 'data'), { recursive: true });
      execFileSync('sqlite3', [join(windowDir, 'data', 'Tolvy', 'library.db'), 'DELETE FROM files;']);
      // Its own cache and runtime folders too, as the smoke tests give it
      // (so no sound server of the session is found).
      const runtime = join(windowDir, 'runtime');
      mkdirSync(runtime, { recursive: true, mode: 0o700 });
      const env = { XDG_CACHE_HOME: join(windowDir, 'cache'), XDG_RUNTIME_DIR: runtime };
      const x = await startXvfb();
      const { answer, out } = await probeInWindow(x, windowDir, probe, { env, timeoutMs: (PLAYS / WINDOWS) * (LIMIT_MS + WATCH_MS + 3000) + 120000 });
      load.push(loadavg()[0]);
      x.proc.kill('SIGTERM');
      if (answer === null) throw new Error(`no answer from the desktop window:\n${out.slice(-2000)}`);
      const mine = probeValue(answer);
      if (!Array.isArray(mine)) throw new Error(`the page answered ${JSON.stringify(mine)}`);
      results.push(...mine.map((r, i) => ({ ...r, window: w, first: i === 0 })));
      step(`window ${w + 1} of ${WINDOWS}: ${mine.filter((r) => r.ms === null).length} stalled of ${mine.length}`);
    }
    for (const l of loops) l.kill('SIGKILL');
    loops = [];

    const stalled = results.filter((r) => r.ms === null);
    console.log(`stalls: plays not past ${PASS_S} s within ${LIMIT_MS / 1000} s in the desktop window, ${LOOPS} busy loops beside it (load average ${Math.min(...load).toFixed(1)}–${Math.max(...load).toFixed(1)} after each window)`);
    console.log('| started by | plays | stalled | of those, past 0.3 s within 6 s | time to 0.3 s, median / worst | left a started stream for its bytes |');
    console.log('|---|---|---|---|---|---|');
    for (const mode of [...MODES, 'first of a window', 'all']) {
      const mine = results.filter((r) => mode === 'all' || r.mode === mode || (mode.startsWith('first') && r.first));
      const stuck = mine.filter((r) => r.ms === null);
      const times = mine.filter((r) => r.ms !== null).map((r) => r.ms);
      const recovered = stuck.filter((r) => r.late !== null).length;
      console.log(`| ${mode} | ${mine.length} | ${stuck.length} | ${recovered} | ${times.length ? `${median(times)} / ${Math.max(...times)} ms` : '—'} | ${mine.filter((r) => r.left).length} |`);
    }
    for (const r of stalled) console.log(`stalled (${r.mode}): ${JSON.stringify(r)}`);
    if (process.argv.includes('--raw')) console.log(JSON.stringify(results));
  } finally {
    for (const l of loops) l.kill('SIGKILL');
    rmSync(dir, { recursive: true, force: true });
  }
}

if (process.argv.includes('--help')) {
  console.log(`usage: node bench/stall_bench.mjs [--plays N] [--windows N] [--loops N] [--raw]
  plays N files (50) in N fresh desktop windows (5) one after the other under Xvfb with N busy loops (8) beside it, started
  by a row click, an arrow key, Space and the Play button in turn, and counts the plays not past
  0.3 s within 2 s; build first with scripts/build.sh.`);
  process.exit(0);
}
await main();
process.exit(0);
