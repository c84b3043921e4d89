// The sidebar in headless Chromium against `tolvy --serve` (real core, a
// temporary library of generated WAV files, the real Trash under a temporary
// XDG_DATA_HOME): quick filters and their counts, folders and sub-folders
// scoping the list, and the folder menu: rescan, tempo re-estimation with its
// progress in the status bar and Cancel, removal from the library with its
// confirmation, and moving a folder to the Trash.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openPage, startTolvyOnData, invokeInPage, until as waitUntil, writeWavLibrary, writeWavFile, clickRescan } from './support.mjs';
import { addFolderAndScan, listedRows, scanning } from './pagelib.mjs';

let dir;
let samples;
let host;
let browser;
let page;
let pageErrors;

// The page's own waits are short; a busy machine gets 30 s unless said otherwise.
const until = (condition, what, timeoutMs = 30000) => waitUntil(condition, what, timeoutMs);

// Every toast and every progress text the page shows, from its first moment.
function recordScreen() {
  const seen = { toasts: [], progress: [] };
  window.__seen = seen;
  const push = (list, value) => {
    if (value && list[list.length - 1] !== value) list.push(value);
  };
  new MutationObserver(() => {
    for (const t of document.querySelectorAll('.toast')) push(seen.toasts, t.querySelector('.toast-message')?.textContent);
    push(seen.progress, document.querySelector('[data-part="progress"] .status-bar-job-count')?.textContent?.trim());
  }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
}
const seen = () => page.evaluate(() => structuredClone(window.__seen));
const clearSeen = () => page.evaluate(() => Object.values(window.__seen).forEach((l) => l.splice(0)));

const rows = () => listedRows(page);
const idle = async () => (await scanning(page)) === 'false';
const node = (...parts) => `.folder-tree-row[data-path="${join(samples, ...parts)}"]`;
const count = (value) => page.locator(`[data-count="${value}"]`).textContent();
async function rowsBecome(n, what) {
  await until(async () => (await rows()) === n && !(await page.locator('[data-region="filelist"]').getAttribute('data-loading').then((v) => v === 'true')), `${what} (${n} rows)`);
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tolvy-e2e-sidebar-'));
  samples = join(dir, 'Samples');
  writeWavLibrary(samples, { 'Drums/Kicks': 4, 'Drums/Snares': 3, Loops: 5, Trashme: 2 }, { seconds: 0.6 });
  // One analysis thread, so the tempo job lasts long enough to be cancelled midway.
  process.env.TOLVY_ANALYSIS_THREADS = '1';
  host = await startTolvyOnData(dir);
  browser = await launchBrowser();
  await browser.context.addInitScript(recordScreen);
  ({ page, errors: pageErrors } = await openPage(browser, host));
  await page.setViewportSize({ width: 1200, height: 760 });
  await addFolderAndScan(page, samples, 14);
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('quick filters show their counts and select their view', async () => {
  const [first] = (await invokeInPage(page, 'get_files', { filters: { sortBy: 'name', sortDir: 'asc' } })).value;
  assert.ok((await invokeInPage(page, 'toggle_favorite', { id: first.id })).ok);
  assert.ok((await invokeInPage(page, 'update_comment', { id: first.id, comment: 'warm' })).ok);
  await page.click('[data-view="all"]');
  await until(async () => (await count('favorites')) === '1' && (await count('withComments')) === '1', 'the counts');
  assert.equal(await count('all'), '14');
  assert.equal(await count('missing'), '0');
  for (const [quick, n] of [['favorites', 1], ['withComments', 1], ['missing', 0], ['all', 14]]) {
    await page.click(`[data-view="${quick}"]`);
    await rowsBecome(n, `the ${quick} view`);
    assert.equal(await page.locator(`[data-view="${quick}"]`).getAttribute('aria-pressed'), 'true');
  }
});

test('a folder and a sub-folder scope the list; no quick filter is marked meanwhile', async () => {
  await page.click(node());
  await page.waitForSelector(node('Drums'));
  await rowsBecome(14, 'the source folder');
  assert.equal(await page.locator('[data-view="all"]').getAttribute('aria-pressed'), 'false');
  await page.click(node('Drums'));
  await rowsBecome(7, 'Drums');
  await page.waitForSelector(node('Drums', 'Kicks'));
  assert.equal(await page.locator(`${node('Drums', 'Kicks')} .folder-tree-count`).textContent(), '4');
  await page.click(node('Drums', 'Kicks'));
  await rowsBecome(4, 'Kicks');
  assert.equal(await page.locator(node('Drums', 'Kicks')).getAttribute('aria-selected'), 'true');
  // The chevron opens without selecting.
  await page.click(`${node('Drums', 'Snares')} [data-part="chevron"]`);
  await page.waitForTimeout(200);
  assert.equal(await rows(), 4);
  await page.click('[data-view="all"]');
  await rowsBecome(14, 'All again');
});

test('the folder menu rescans a folder and its new file is listed', async () => {
  writeWavFile(join(samples, 'Loops', 'loops_new.wav'), { seconds: 0.6, freq: 333 });
  await page.click(node('Loops'), { button: 'right' });
  await page.click('[data-action="folder-rescan"]');
  await until(async () => (await idle()) && (await rows()) === 15, 'the rescan of Loops', 60000);
  await page.click(node('Loops'));
  await rowsBecome(6, 'Loops after its rescan');
  await page.click('[data-view="all"]');
  await rowsBecome(15, 'All');
});

test('re-estimating tempos shows its progress in the status bar and Cancel stops it', async () => {
  writeWavLibrary(samples, { Grooves: 600 }, { seconds: 4 });
  await clickRescan(page);
  await until(async () => (await idle()) && (await rows()) === 615, 'the scan of the grooves', 300000);
  await clearSeen();
  await page.click(node('Grooves'), { button: 'right' });
  await page.click('[data-action="folder-reestimate"]');
  await page.waitForSelector('[data-action="cancel-scan"]');
  await until(async () => (await seen()).progress.some((p) => /^[1-9][\d,]* \/ 600$/.test(p)), 'the progress of the job', 120000);
  // At once, as the progress shows: the job runs on while the pointer would travel.
  await page.evaluate(() => document.querySelector('[data-action="cancel-scan"]').click());
  await until(async () => (await seen()).toasts.some((t) => t?.startsWith('Tempo estimation stopped — ')), 'the stop message', 60000);
  await until(idle, 'the job to end');
  assert.ok(await page.locator('[data-action="rescan"]').isVisible());
  const s = await seen();
  const done = s.progress.map((p) => Number(p.split(' / ')[0].replace(/\D/g, '')));
  assert.ok(Math.max(...done) < 600, `progress: ${s.progress}`);
});

test('removing a folder with sub-folders asks first; cancelled nothing changes, confirmed it is excluded', async () => {
  await page.click('[data-view="all"]');
  const before = await rows();
  let asked = null;
  page.once('dialog', (d) => {
    asked = d.message();
    void d.dismiss();
  });
  await page.click(node('Drums'), { button: 'right' });
  await page.click('[data-action="folder-remove"]');
  await until(async () => asked !== null, 'the question');
  assert.match(asked, /Folder "Drums" contains subfolders\. Remove all contents from library\?/);
  // Cancelled: the menu stays and nothing is removed.
  assert.ok(await page.locator('[data-panel="folder-menu"]').isVisible());
  assert.equal(await rows(), before);
  page.once('dialog', (d) => d.accept());
  await page.click('[data-action="folder-remove"]');
  await rowsBecome(before - 7, 'the list without Drums');
  // The sub-folder's parent (the source) is selected now.
  assert.equal(await page.locator(node()).getAttribute('aria-selected'), 'true');
  const excluded = (await invokeInPage(page, 'list_excluded_folders')).value.map((x) => x.path);
  assert.deepEqual(excluded, [join(samples, 'Drums')]);
  assert.ok(existsSync(join(samples, 'Drums', 'Kicks')), 'nothing removed from disk');
});

test('moving a folder to the Trash asks, then the folder is in the Trash and out of the list', async () => {
  await page.click('[data-view="all"]');
  const before = await rows();
  let asked = null;
  page.once('dialog', (d) => {
    asked = d.message();
    void d.accept();
  });
  await page.click(node('Trashme'), { button: 'right' });
  assert.equal((await page.locator('[data-action="folder-delete"]').textContent()).trim(), 'Move to Trash');
  await page.keyboard.down('Shift');
  assert.equal((await page.locator('[data-action="folder-delete"]').textContent()).trim(), 'Delete from Disk');
  await page.keyboard.up('Shift');
  await page.click('[data-action="folder-delete"]');
  await rowsBecome(before - 2, 'the list without the trashed folder');
  // The host's stand-in dialog shows the title above the text.
  assert.equal(
    asked,
    'Move to Trash\n\nMove folder "Trashme" and everything in it to the Trash? Putting it back and running Rescan brings the files into the library again.',
  );
  assert.ok(!existsSync(join(samples, 'Trashme')));
  assert.ok(readdirSync(join(dir, 'data', 'Trash', 'files')).includes('Trashme'));
  assert.equal(await page.locator(node('Trashme')).count(), 0);
  assert.deepEqual(pageErrors, []);
});
