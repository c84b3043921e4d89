// The library as the page follows it, in headless Chromium against
// `tolvy --serve` (real core, temporary library of generated WAV files):
// adding a folder through the page with the folder prompt answered, the scan's
// progress reaching the page, the list and totals after the scan, a second
// start refused while a scan runs, a folder deleted on disk, and the events of
// the start-up tempo-tag read reaching a page that connects after the core
// started; the summary of a scan the user starts. Screenshots of the frame
// during and after a scan, both themes (TOLVY_SHOTS_DIR).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openPage, startTolvyOnData, invokeInPage, until, writeWavLibrary, clickRescan } from './support.mjs';

const SHOTS = process.env.TOLVY_SHOTS_DIR ?? null;

let dir;
let samples;
let host;
let browser;
let page;
let pageErrors;

// Watches what the page shows: every toast, every progress text, the job
// flag and the number of listed rows, from the first moment of each page.
function recordScreen() {
  const seen = { toasts: [], progress: [], scanning: [], rows: [] };
  window.__seen = seen;
  const push = (list, value) => {
    if (value !== null && value !== undefined && list[list.length - 1] !== value) list.push(value);
  };
  const look = () => {
    for (const t of document.querySelectorAll('.toast')) {
      push(seen.toasts, `${t.classList.contains('success') ? 'success' : 'error'}: ${t.querySelector('.toast-message')?.textContent}`);
    }
    push(seen.progress, document.querySelector('[data-part="progress"] .status-bar-job-count')?.textContent?.trim());
    push(seen.scanning, document.querySelector('[data-scanning]')?.getAttribute('data-scanning'));
    push(seen.rows, document.querySelector('[data-region="filelist"]')?.getAttribute('data-rows'));
  };
  new MutationObserver(look).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
}

const seen = () => page.evaluate(() => structuredClone(window.__seen));
const clearSeen = () => page.evaluate(() => Object.values(window.__seen).forEach((l) => l.splice(0)));
const rows = () => page.locator('[data-region="filelist"]').getAttribute('data-rows').then(Number);
const scanning = () => page.locator('[data-scanning]').getAttribute('data-scanning');

// Scans and restarts get time on a busy machine.
const settled = (condition, what, timeoutMs = 30000) => until(condition, what, timeoutMs);

async function shot(name, settleMs = 350) {
  if (!SHOTS) return;
  await page.waitForTimeout(settleMs); // let transitions end
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, `${name}.png`) });
}

// The status bar's switch, as a user flips it.
async function setTheme(theme) {
  const shown = () => page.evaluate(() => document.documentElement.getAttribute('data-theme'));
  if ((await shown()) !== theme) await page.click('[data-action="toggle-theme"]');
  await settled(async () => (await shown()) === theme, `the ${theme} theme`);
}

async function open() {
  await browser.context.addInitScript(recordScreen);
  ({ page, errors: pageErrors } = await openPage(browser, host));
  await page.setViewportSize({ width: 1200, height: 700 });
  await page.waitForSelector('[data-region="statusbar"]');
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tolvy-e2e-library-'));
  samples = join(dir, 'Samples');
  writeWavLibrary(samples, { 'Drums/Kicks': 90, 'Drums/Snares': 90, Loops: 120 }, { seconds: 2 });
  host = await startTolvyOnData(dir);
  browser = await launchBrowser();
  await open();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('a folder added through the page is scanned with its progress shown, then listed and counted', async () => {
  await page.waitForSelector('[data-action="add-folder"]');
  await setTheme('light');
  page.once('dialog', (d) => d.accept(samples));
  await page.click('[data-action="add-folder"]');
  await settled(async () => (await scanning()) === 'true', 'the scan to start');
  await settled(async () => (await seen()).progress.length > 1 || (await scanning()) === 'false', 'the first step');
  await shot('library-during-scan-light', 0);
  await settled(async () => (await scanning()) === 'false', 'the scan to end');
  await settled(async () => (await rows()) === 300, 'the 300 rows after the scan');

  const s = await seen();
  // The job shows as running from the start, with no count until a total is
  // known (never "0 / 0"); then the scan reports every 50 files and the page
  // shows the steps it received.
  assert.equal(s.scanning.filter((f) => f === 'true').length >= 1, true, `job flag: ${s.scanning}`);
  assert.ok(!s.progress.some((p) => p.endsWith('/ 0')), `a count before the total: ${s.progress}`);
  const steps = s.progress.map((p) => Number(p.split(' / ')[0].replace(/\D/g, '')));
  assert.ok(steps.length >= 2, `progress seen: ${s.progress}`);
  assert.ok(steps.every((n, i) => i === 0 || n >= steps[i - 1]), `progress went back: ${s.progress}`);
  assert.ok(s.progress.every((p) => p.endsWith('/ 300')), `progress total: ${s.progress}`);
  // Rows of each batch were appended while the scan ran (default view).
  assert.ok(s.rows.map(Number).some((n) => n > 0 && n < 300), `rows seen: ${s.rows}`);
  await settled(
    async () => (await page.locator('[data-part="totals"]').textContent()).replace(/\s+/g, ' ').includes('300 files'),
    'the totals',
  );
  // A clean first scan has nothing to report.
  assert.deepEqual(s.toasts.filter((t) => t.startsWith('error')), []);
  assert.deepEqual(pageErrors, []);
  await page.mouse.click(700, 300); // any click dismisses a message
  await shot('library-after-scan-light');
});

test('a start refused while a scan runs is told and leaves the running job alone', async () => {
  // Fewer than 50 long new files: the scan sends its first progress only at
  // its end, so until then the page cannot know that it runs.
  writeWavLibrary(samples, { 'Loops/Long': 40 }, { seconds: 6, rate: 48000, channels: 2 });
  await setTheme('dark');
  const [source] = (await invokeInPage(page, 'get_folders')).value;
  const area = join(samples, 'Loops', 'Long');
  await page.waitForSelector('[data-action="rescan"][data-armed="true"]');
  await clearSeen();
  // The core starts a scan the page has not heard of; the page's own Rescan
  // follows and is refused.
  const refused = await page.evaluate(async ([folderId, path]) => {
    const started = await window.__TOLVY_IPC__.invoke('rescan_folder', { folderId, path }).then(() => true, String);
    const before = document.querySelector('[data-scanning]').getAttribute('data-scanning');
    document.querySelector('[data-action="rescan"]').click();
    return { started, before };
  }, [source.id, area]);
  assert.deepEqual(refused, { started: true, before: 'false' });
  await settled(
    async () => (await seen()).toasts.includes('error: Could not start the scan: A scan is already running'),
    'the refusal',
  );
  await settled(async () => (await scanning()) === 'false' && (await rows()) === 340, 'the scan to end', 120000);
  const s = await seen();
  // Running from the click to the scan's own end: the refusal cleared nothing.
  assert.deepEqual(s.scanning.slice(s.scanning[0] === 'false' ? 1 : 0), ['true', 'false'], `job flag: ${s.scanning}`);
  assert.deepEqual(s.progress, ['40 / 40']);
  await settled(
    async () => (await page.locator('[data-part="totals"]').textContent()).replace(/\s+/g, ' ').includes('340 files'),
    'the totals after the scan',
  );
  await page.mouse.click(700, 300);
  await shot('library-after-scan-dark');
});

test('a folder deleted on disk reaches the page as missing files', async () => {
  await clearSeen();
  rmSync(join(samples, 'Drums', 'Snares'), { recursive: true, force: true });
  const listed = await invokeInPage(page, 'get_subdirs', { path: join(samples, 'Drums') });
  assert.ok(listed.ok, listed.error);
  assert.deepEqual(listed.value, [join(samples, 'Drums', 'Kicks')]);
  await settled(
    async () => (await seen()).toasts.includes('error: 90 files are no longer on disk — moved to Missing.'),
    'the missing-files message',
  );
  await settled(async () => (await rows()) === 250, 'the list without the missing files');
  await settled(
    async () => (await page.locator('[data-part="totals"]').textContent()).replace(/\s+/g, ' ').includes('250 files'),
    'the totals without the missing files',
  );
});

test('files back on disk return with the rescan the user starts, and the scan says so', async () => {
  writeWavLibrary(samples, { 'Drums/Snares': 90 }, { seconds: 2 });
  await clearSeen();
  await clickRescan(page);
  await settled(
    async () => (await seen()).toasts.includes('success: 90 files are back on disk — returned to the list.'),
    'the summary of the scan',
  );
  await settled(async () => (await rows()) === 340, 'the list with the files back');
  assert.equal(await scanning(), 'false');
});

test('the tempo-tag read that ran before the page connected still reaches it', async () => {
  // Loops whose tempo only their ACID chunk states, in a library that has not
  // had its one-time tag read yet.
  const acid = writeWavLibrary(join(samples, 'Tagged'), { Acid: 12 }, { acidTempo: 124 });
  const scan = await invokeInPage(page, 'rescan_all');
  assert.ok(scan.ok, scan.error);
  await settled(async () => (await rows()) === 352, 'the tagged loops listed', 60000);
  const db = (await invokeInPage(page, 'get_db_path')).value;
  await browser.close();
  await host.stop();
  execFileSync('sqlite3', [
    db,
    `UPDATE files SET bpm = NULL, bpm_source = NULL WHERE path LIKE '${join(samples, 'Tagged')}/%'; PRAGMA user_version = 12;`,
  ]);

  host = await startTolvyOnData(dir);
  // The read is over long before a page is there.
  await new Promise((r) => setTimeout(r, 1500));
  browser = await launchBrowser();
  await open();
  await settled(
    async () => (await seen()).toasts.includes(`success: Tempo read from tags in ${acid.length} files`),
    'the tag-read message',
  );
  assert.equal(await scanning(), 'false');
  await settled(async () => (await rows()) === 352, 'the list');
  const tagged = await invokeInPage(page, 'get_files', { filters: { bpmIn: [124] } });
  assert.equal(tagged.value.length, acid.length);
  assert.deepEqual(pageErrors, []);
});

// Only for the screenshots: a scan long enough to be caught with its progress.
test('the frame during a scan in the dark theme', { skip: !SHOTS }, async () => {
  writeWavLibrary(samples, { 'Drums/Toms': 300 }, { seconds: 2 });
  await setTheme('dark');
  await clearSeen();
  await clickRescan(page);
  await settled(async () => (await seen()).progress.length > 1 || (await scanning()) === 'false', 'the first step');
  await shot('library-during-scan-dark', 0);
  await settled(async () => (await scanning()) === 'false', 'the scan to end', 120000);
});
