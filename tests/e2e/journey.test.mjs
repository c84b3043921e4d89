// The whole product as a new user meets it, in headless Chromium against
// `tolvy --serve` (real core, generated WAV files, the real Trash under a
// temporary XDG_DATA_HOME): an empty library, a folder added and its scan
// watched, a search, a folder and a statistics filter, a tag, a favourite
// and a comment, playing a file, finding and removing a duplicate, excluding
// a folder and bringing it back, theme and scale, and a restart of the host
// that finds the library as it was left.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openPage, startTolvyOnData, invokeInPage, writeWavLibrary, clickRescan } from './support.mjs';
import { clearToasts, listedRows, recordToasts, rowNamed, scanning, toasts, until } from './pagelib.mjs';

let dir;
let samples;
let host;
let browser;
let page;
let pageErrors;

const node = (...parts) => `.folder-tree-row[data-path="${join(samples, ...parts)}"]`;
const library = async () => (await invokeInPage(page, 'get_files', { filters: {} })).value;
const fileAt = async (...parts) => (await library()).find((f) => f.path === join(samples, ...parts));
const KICK = ['Drums', 'Kicks', 'kicks_005.wav'];
const theme = () => page.evaluate(() => document.documentElement.getAttribute('data-theme'));
const loaded = async () => (await page.locator('[data-region="filelist"]').getAttribute('data-loading')) !== 'true';
async function rowsBecome(n, what) {
  await until(async () => (await listedRows(page)) === n && (await loaded()), `${what} (${n} rows)`);
}

// The job's progress texts as the status bar shows them, from the page's first moment.
function recordProgress() {
  const seen = [];
  window.__progress = seen;
  new MutationObserver(() => {
    const text = document.querySelector('[data-part="progress"] .status-bar-job-count')?.textContent?.trim();
    if (text && seen[seen.length - 1] !== text) seen.push(text);
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

async function open() {
  ({ page, errors: pageErrors } = await openPage(browser, host));
  await page.setViewportSize({ width: 1440, height: 820 });
  await page.waitForSelector('[data-region="statusbar"]');
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tolvy-e2e-journey-'));
  samples = join(dir, 'Samples');
  writeWavLibrary(samples, { 'Drums/Kicks': 30, 'Drums/Snares': 30, Loops: 40 }, { seconds: 0.8 });
  // One copy of a kick in another folder: a duplicate to find.
  copyFileSync(join(samples, 'Drums', 'Kicks', 'kicks_000.wav'), join(samples, 'Loops', 'kick copy.wav'));
  host = await startTolvyOnData(dir);
  browser = await launchBrowser();
  await browser.context.addInitScript(recordToasts);
  await browser.context.addInitScript(recordProgress);
  await open();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('a new user goes through the whole product and finds it as left after a restart', async () => {
  // An empty library says how to begin.
  await page.waitForSelector('[data-region="sidebar"] [data-action="add-folder"]');
  assert.equal(await page.locator('[data-region="inspector"]').textContent().then((t) => t.trim()), 'No file selected');

  // Add a folder and watch its scan.
  page.once('dialog', (d) => d.accept(samples));
  await page.click('[data-region="sidebar"] [data-action="add-folder"]');
  await until(async () => (await scanning(page)) === 'false' && (await listedRows(page)) === 101, 'the scan', 240000);
  const progress = await page.evaluate(() => [...window.__progress]);
  assert.ok(progress.some((p) => p.endsWith('/ 101')), `progress seen: ${progress}`);
  await until(
    async () => /101 files/.test((await page.locator('[data-part="totals"]').textContent()).replace(/\s+/g, ' ')),
    'the totals',
  );
  await until(async () => (await page.locator('[data-view="all"] .sidebar-row-count').textContent()) === '101', 'the All count');

  // Search.
  const search = page.locator('[data-region="toolbar"] [data-control="search"]');
  await search.fill('snares_01');
  await rowsBecome(10, 'the search');
  assert.match((await page.locator('[data-part="filtered"]').textContent()).replace(/\s+/g, ' '), /10 files/);
  await search.fill('');
  await rowsBecome(101, 'the cleared search');

  // Filter by folder, then by a statistics row.
  await page.click(node());
  await page.click(node('Drums'));
  await page.click(node('Drums', 'Kicks'));
  await rowsBecome(30, 'the Kicks folder');
  await page.click('[data-view="all"]');
  await rowsBecome(101, 'All');

  // Tag, favourite and comment the active file, with the inspector shown.
  if ((await page.locator('[data-region="inspector"]').getAttribute('aria-hidden')) === 'true') {
    await page.click('[data-action="toggle-inspector"]');
  }
  await rowNamed(page, 'kicks_005').click();
  await page.waitForSelector('[data-part="inspector-name"]');
  assert.equal((await page.locator('[data-part="inspector-name"]').textContent()).trim(), 'kicks_005.wav');
  await rowNamed(page, 'kicks_005').locator('[data-cell="tags"]').dblclick();
  await page.fill('[data-panel="tag-picker"] input', 'warm');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Escape');
  await page.click('[data-action="inspector-favorite"]');
  await until(async () => (await page.locator('[data-view="favorites"] .sidebar-row-count').textContent()) === '1', 'the favourite count');
  await page.fill('[data-control="inspector-comment"]', 'round and warm');
  await until(async () => (await fileAt(...KICK))?.comment === 'round and warm', 'the comment saved', 10000);
  const tagged = await fileAt(...KICK);
  assert.equal(tagged.isFavorite, true);
  const tags = (await invokeInPage(page, 'get_tags')).value;
  assert.deepEqual(tags.filter((t) => tagged.tags.includes(t.id)).map((t) => t.name), ['warm']);

  // Play it.
  await page.click('[data-control="play"]');
  await until(async () => (await page.locator('[data-region="player"]').getAttribute('data-playing')) === 'true', 'playing');
  // The folder tree marks the folder of the playing file.
  await page.waitForSelector(`${node('Drums', 'Kicks')} .folder-tree-eq`);
  await page.click('[data-control="play"]');

  // Find the duplicate and remove the copy from the library.
  await clearToasts(page);
  await page.click('[data-view="duplicates"]');
  await rowsBecome(2, 'the two copies');
  await page.locator('.file-row:has(.name-col:text-is("kick copy")) .check-col').click();
  page.once('dialog', (d) => d.accept());
  await page.click('[data-action="dup-remove-library"]');
  await rowsBecome(0, 'no duplicates left');
  await page.click('[data-view="all"]');
  await rowsBecome(100, 'All without the copy');

  // Exclude a folder and bring it back from the sheet.
  await page.click(node('Loops'), { button: 'right' });
  await page.click('[data-action="folder-remove"]');
  await rowsBecome(60, 'the list without Loops');
  await page.click('[data-action="settings"]');
  await page.click('[data-action="open-excluded"]');
  await page.waitForSelector('.excluded-row');
  await page.hover('.excluded-row');
  await page.click('[data-action="excluded-remove"]');
  await page.waitForSelector('.excluded-row-status');
  await page.click('[data-action="excluded-done"]');
  await clickRescan(page);
  await until(async () => (await scanning(page)) === 'false' && (await listedRows(page)) === 101, 'Loops back', 120000);

  // Theme and scale.
  await page.click('[data-action="toggle-theme"]');
  await until(async () => (await theme()) === 'light', 'the light theme');
  await page.click('[data-action="settings"]');
  await page.click('[data-action="scale-up"]');
  await until(async () => (await invokeInPage(page, 'plugin:window|title', { label: 'main' })).value === 'Tolvy [110%]', 'the scale');
  await page.keyboard.press('Escape');

  assert.deepEqual(pageErrors, []);
  await browser.close();
  await host.stop();

  // After a restart everything is as it was left.
  host = await startTolvyOnData(dir);
  browser = await launchBrowser();
  await open();
  await until(async () => (await theme()) === 'light', 'the light theme after the restart');
  await until(async () => (await listedRows(page)) === 101, 'the library after the restart');
  // The markup, the favourite count, the restored folder and the copy are as they were left.
  assert.equal(await page.locator('[data-view="favorites"] .sidebar-row-count').textContent(), '1');
  const kick = await fileAt(...KICK);
  assert.equal(kick.comment, 'round and warm');
  assert.equal(kick.isFavorite, true);
  assert.deepEqual(
    (await invokeInPage(page, 'get_tags')).value.filter((t) => kick.tags.includes(t.id)).map((t) => t.name),
    ['warm'],
  );
  assert.deepEqual((await invokeInPage(page, 'list_excluded_folders')).value, []);
  assert.ok(existsSync(join(samples, 'Loops', 'kick copy.wav')), 'removal from the library left the copy on disk');
  assert.deepEqual(pageErrors, []);
});
