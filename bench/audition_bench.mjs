// Audition at a musician's pace (run by hand: `node bench/audition_bench.mjs`
// after scripts/build.sh; not part of the tests). With autoplay on, the arrow
// key is pressed every 125 ms (eight presses a second) over 20 files of each
// kind, in Chromium through the loopback host and in the desktop window under
// Xvfb, and the time from each key press to the media element's `playing`
// event is taken in the page. The floor is measured in the same page right
// after: a bare media element given each file's own asset URL (the URL the
// page uses), one file every 125 ms, from setting its source to `playing`.
//
// Files: one-shots of 0.2 to 1 s and loops of 2 to 8 s, each kind cycling
// through 44.1, 48 and 96 kHz, mono and stereo, 16 and 24 bit.
//
// Printed per host and kind: the median and the worst of the 20 presses, the
// presses that never reached `playing` before the next press (a play lost),
// whether the last press played and the player shows its file, the floor's
// median and worst, and the ratios against the aims: median ≤ 40 ms for
// one-shots and ≤ 60 ms for loops in Chromium, the desktop window ≤ 1.2×
// Chromium, the worst ≤ 2× the median.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { startTolvyOnData, writeWavFormat } from '../tests/e2e/support.mjs';
import { freshBrowser, median, probeInWindow, probeValue, scanInBrowser, startXvfb, step } from './benchlib.mjs';

const PRESSES = 20;
const PACE_MS = 125;
const RATES = [44100, 48000, 96000];
// In the list's name order ("loop_" before "shot_"), so each kind's first row
// lies next to the last row played before it.
const KINDS = [
  { prefix: 'loop', what: 'loops 2–8 s', seconds: (i) => 2 + (i % 7), aim: 60 },
  { prefix: 'shot', what: 'one-shots 0.2–1 s', seconds: (i) => 0.2 + (i % 5) * 0.2, aim: 40 },
];
const DESKTOP_AIM = 1.2;
const WORST_AIM = 2;

const fmt = (x, d = 1) => (Number.isFinite(x) ? x.toFixed(d) : '—');
const nameOf = (prefix, i) => `${prefix}_${String(i).padStart(2, '0')}`;

function formatOf(i) {
  return { rate: RATES[i % 3], channels: 1 + (i % 2), bits: Math.floor(i / 2) % 2 === 0 ? 16 : 24 };
}

function writeLibrary(root) {
  for (const kind of KINDS) {
    // One more than pressed: the first file is selected by a click.
    for (let i = 0; i <= PRESSES; i++) {
      writeWavFormat(join(root, `${nameOf(kind.prefix, i)}.wav`), { seconds: kind.seconds(i), ...formatOf(i) });
    }
  }
}

// The in-page measurement, shared by both hosts: a function body that takes
// `press` (presses the arrow key once) and `selectFirst(name)`, and returns per
// kind the key → playing times (null for a press that never played), the
// floor's times, and what the player shows after the last press.
const PAGE_CODE = `
  const kinds = ${JSON.stringify(KINDS.map((k) => k.prefix))};
  const count = ${PRESSES};
  const pace = ${PACE_MS};
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  if (!window.__auditionHooked) {
    window.__auditionHooked = true;
    window.__keys = [];
    window.__playings = [];
    const seen = new Set();
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function (...args) {
      if (!seen.has(this)) {
        seen.add(this);
        this.addEventListener('playing', () => window.__playings.push({ t: performance.now(), el: this }));
      }
      return play.apply(this, args);
    };
    document.addEventListener('keydown', () => window.__keys.push(performance.now()), true);
  }
  async function until(test, ms = 20000) {
    for (let waited = 0; waited < ms; waited += 5) { if (test()) return true; await pause(5); }
    return false;
  }
  // Each press's first \`playing\` before the next press (the last press: any
  // time after it); null when none came.
  function attribute(starts, playings, el) {
    return starts.map((t, i) => {
      const end = i + 1 < starts.length ? starts[i + 1] : Infinity;
      const p = playings.find((x) => x.t > t && x.t < end && (!el || x.el === el));
      return p ? p.t - t : null;
    });
  }
  const player = () => document.querySelector('[data-region="player"]');
  const out = {};
  for (const prefix of kinds) {
    const name = (i) => prefix + '_' + String(i).padStart(2, '0');
    window.__playings.length = 0;
    await selectFirst(name(0));
    if (!(await until(() => window.__playings.length > 0))) return { error: 'the first ' + prefix + ' never played' };
    // A musician listens to the first file a moment before moving on.
    await pause(600);
    window.__keys.length = 0;
    window.__playings.length = 0;
    const t0 = performance.now();
    for (let i = 1; i <= count; i++) {
      const due = t0 + i * pace;
      if (due > performance.now()) await pause(due - performance.now());
      await press();
    }
    const keys = window.__keys.slice();
    if (keys.length !== count) return { error: prefix + ': ' + keys.length + ' key presses arrived of ' + count };
    await until(() => window.__playings.some((p) => p.t > keys[keys.length - 1]), 10000);
    // What the player shows once the last file plays.
    await pause(300);
    const selected = document.querySelector('.file-row.selected .name-col')?.textContent.trim() ?? null;
    const shows = { selected, playing: player().dataset.playing, time: document.querySelector('[data-control="player-time"]').textContent.trim() };
    const keyToPlaying = attribute(keys, window.__playings.slice());
    document.querySelector('.waveform-player [title="Stop"]').click();
    await pause(300);
    // The floor: a bare element, the same files from their asset URLs, at the same pace.
    const bare = new Audio();
    bare.addEventListener('playing', () => window.__playings.push({ t: performance.now(), el: bare }));
    window.__playings.length = 0;
    const sets = [];
    const t1 = performance.now();
    for (let i = 1; i <= count; i++) {
      const due = t1 + i * pace;
      if (due > performance.now()) await pause(due - performance.now());
      sets.push(performance.now());
      bare.src = window.__TOLVY_IPC__.convertFileSrc(window.__auditionRoot + '/' + name(i) + '.wav');
      bare.play().catch(() => {});
    }
    await until(() => window.__playings.some((p) => p.t > sets[sets.length - 1]), 10000);
    bare.pause();
    bare.removeAttribute('src');
    bare.load();
    const floor = attribute(sets, window.__playings.slice(), bare);
    out[prefix] = { keyToPlaying, floor, shows };
    await pause(300);
  }
  return out;
`;

async function inChromium(host, root) {
  const browser = await freshBrowser();
  try {
    const { page } = browser;
    await page.goto(host.url);
    await page.waitForFunction((n) => document.querySelector('[data-region="filelist"]')?.dataset.rows === String(n), 2 * (PRESSES + 1), { timeout: 120000 });
    await page.click('.head-cell[data-col="name"]');
    await page.waitForFunction(() => document.querySelector('.file-row[data-index="0"] .name-col')?.textContent.trim() === 'loop_00');
    await page.evaluate((r) => (window.__auditionRoot = r), root);
    await page.exposeFunction('__auditionPress', () => page.keyboard.press('ArrowDown'));
    await page.exposeFunction('__auditionSelect', async (name) => {
      await page.locator('.file-row', { has: page.locator(`.name-col:text-is("${name}")`) }).click();
    });
    return await page.evaluate(
      (code) => new Function('press', 'selectFirst', `return (async () => {${code}})();`)(window.__auditionPress, window.__auditionSelect),
      PAGE_CODE,
    );
  } finally {
    await browser.close();
  }
}

// The desktop window runs the same code as its diagnostic probe script; the
// key is a keydown dispatched on the document, the first row a click on it.
async function inDesktop(dir, root) {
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
     const result = await (async () => {${PAGE_CODE}})();
     return JSON.stringify(result);`,
  );
  const { answer, out } = await probeInWindow(x, dir, probe);
  x.proc.kill('SIGTERM');
  if (answer === null) throw new Error(`no answer from the desktop window:\n${out.slice(-2000)}`);
  return probeValue(answer);
}

/** Median and worst of the presses that played, and the presses that did not. */
function summary(times) {
  const played = times.filter((t) => t !== null);
  return { median: played.length ? median(played) : NaN, worst: played.length ? Math.max(...played) : NaN, lost: times.length - played.length, lostAt: times.flatMap((t, i) => (t === null ? [i + 1] : [])) };
}

async function main() {
  const dir = mkdtempSync(join(tmpdir(), 'tolvy-audition-bench-'));
  try {
    const root = join(dir, 'Samples');
    writeLibrary(root);
    const host = await startTolvyOnData(dir);
    // The folder is added and scanned through the command bridge of a page;
    // play on select is stored for both hosts.
    await scanInBrowser(host, root, 2 * (PRESSES + 1), (page) =>
      page.evaluate(() => window.__TOLVY_IPC__.invoke('set_setting', { key: 'autoplay', value: 'true' })),
    );
    step('library scanned');

    const results = [];
    if (!process.argv.includes('--desktop-only')) {
      results.push(['Chromium (--serve)', await inChromium(host, root)]);
      step('Chromium done');
    }
    await host.stop();
    if (!process.argv.includes('--chromium-only')) {
      try {
        results.push(['desktop window (Xvfb)', await inDesktop(dir, root)]);
      } catch (e) {
        console.error(e.message);
        results.push(['desktop window (Xvfb)', { error: e.message.split('\n')[0] }]);
      }
      step('desktop window done');
    }

    const chromiumMedian = {};
    console.log(`audition: arrow key → media \`playing\`, ${PRESSES} presses ${PACE_MS} ms apart (load average ${loadavg().map((x) => x.toFixed(1)).join(' ')} at the end)`);
    console.log('| host | files | median | worst | worst / median | no `playing` before the next press | last file selected and played | floor: asset URL → `playing`, median / worst | median / floor | aim |');
    console.log('|---|---|---|---|---|---|---|---|---|---|');
    for (const [label, result] of results) {
      for (const kind of KINDS) {
        const r = result?.[kind.prefix];
        if (!r) {
          console.log(`| ${label} | ${kind.what} | not measured${result?.error ? `: ${result.error}` : ''} | | | | | | | |`);
          continue;
        }
        const s = summary(r.keyToPlaying);
        const f = summary(r.floor);
        const last = nameOf(kind.prefix, PRESSES);
        // A one-shot may have ended by the time it is looked at: it played when its `playing` came.
        const lastOk = r.shows.selected === last && r.keyToPlaying[PRESSES - 1] !== null;
        const aims = [];
        if (label.startsWith('Chromium')) {
          chromiumMedian[kind.prefix] = s.median;
          aims.push(`median ≤ ${kind.aim} ms: ${s.median <= kind.aim ? 'met' : 'missed'}`);
        } else if (chromiumMedian[kind.prefix] !== undefined) {
          const ratio = s.median / chromiumMedian[kind.prefix];
          aims.push(`≤ ${DESKTOP_AIM}× Chromium (${fmt(ratio, 2)}×): ${ratio <= DESKTOP_AIM ? 'met' : 'missed'}`);
        }
        aims.push(`worst ≤ ${WORST_AIM}× median: ${s.worst <= WORST_AIM * s.median ? 'met' : 'missed'}`);
        const lost = s.lost === 0 ? 'none' : `${s.lost} (press ${s.lostAt.join(', ')})`;
        console.log(
          `| ${label} | ${kind.what} | ${fmt(s.median)} ms | ${fmt(s.worst)} ms | ${fmt(s.worst / s.median, 2)}× | ${lost} | ${lastOk ? 'yes' : `no: ${JSON.stringify(r.shows)}`} | ${fmt(f.median)} / ${fmt(f.worst)} ms${f.lost ? ` (${f.lost} lost)` : ''} | ${fmt(s.median / f.median, 2)}× | ${aims.join('; ')} |`,
        );
      }
    }
    if (process.argv.includes('--raw')) console.log(JSON.stringify(results));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

if (process.argv.includes('--help')) {
  console.log(`usage: node bench/audition_bench.mjs [--chromium-only | --desktop-only] [--raw]
  arrow key → media \`playing\` at eight presses a second, in Chromium and in the desktop window,
  against a bare media element playing the same asset URLs; build first with scripts/build.sh.
  --chromium-only  skip the desktop window
  --desktop-only   skip Chromium (the desktop figures are then not compared)
  --raw            also print every measured time as JSON`);
  process.exit(0);
}
await main();
// The browser's and the hosts' pipes are closed; nothing is left to wait for.
process.exit(0);
