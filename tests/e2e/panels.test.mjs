// The panels in headless Chromium against `tolvy --serve` (real core, a
// temporary library of generated WAV files): a folder excluded from the
// folder menu and restored from the excluded-folders sheet, a statistics row
// filtering the list (Shift keeps the other sections), the inspector's
// comment reaching the library, and the settings kept across a restart of
// the host.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openPage, startTolvyOnData, invokeInPage, until as waitUntil, writeWavLibrary, clickRescan } from './support.mjs';
import { addFolderAndScan, listedRows, scanning } from './pagelib.mjs';

let dir;
let samples;
let host;
let browser;
let page;
let pageErrors;

// The page's own waits are short; a busy machine gets 30 s unless said otherwise.
const until = (condition, what, timeoutMs = 30000) => waitUntil(condition, what, timeoutMs);

const rows = () => listedRows(page);
const idle = async () => (await scanning(page)) === 'false';
const node = (...parts) => `.folder-tree-row[data-path="${join(samples, ...parts)}"]`;
async function rowsBecome(n, what) {
  await until(
    async () => (await rows()) === n && (await page.locator('[data-region="filelist"]').getAttribute('data-loading')) !== 'true',
    `${what} (${n} rows)`,
  );
}

async function open() {
  ({ page, errors: pageErrors } = await openPage(browser, host));
  await page.setViewportSize({ width: 1200, height: 760 });
  await page.waitForSelector('[data-region="statusbar"]');
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tolvy-e2e-panels-'));
  samples = join(dir, 'Samples');
  writeWavLibrary(samples, { Kicks: 5 }, { seconds: 0.5 });
  writeWavLibrary(samples, { Loops: 4 }, { seconds: 2, channels: 2 });
  writeWavLibrary(samples, { Pads: 3 }, { seconds: 2, rate: 48000 });
  host = await startTolvyOnData(dir);
  browser = await launchBrowser();
  await open();
  await addFolderAndScan(page, samples, 12);
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('a folder removed from the library is listed in the sheet and comes back with the next Rescan', async () => {
  await page.click(node());
  await page.click(node('Kicks'), { button: 'right' });
  await page.click('[data-action="folder-remove"]');
  await rowsBecome(7, 'the list without Kicks');

  await page.click('[data-action="settings"]');
  await until(async () => (await page.locator('[data-part="excluded-count"]').textContent()).trim() === '1', 'the entry count');
  await page.click('[data-action="open-excluded"]');
  await page.waitForSelector('.excluded-row');
  assert.equal(await page.locator('.excluded-row-name').textContent(), 'Kicks');
  assert.equal(await page.locator('[data-part="excluded-sheet-count"]').textContent(), '1 folder');
  // Keyboard: the filter has the focus, Down goes to the row's first button.
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-control')), 'excluded-filter');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-action')), 'excluded-reveal');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await until(async () => (await page.locator('.excluded-row-status').count()) === 1, 'the row to turn pending');
  assert.equal(await page.locator('.excluded-row-status').textContent(), 'Returns with next Rescan');
  assert.equal(await page.locator('[data-part="excluded-footer"]').textContent(), '1 folder will return with the next Rescan');
  assert.deepEqual((await invokeInPage(page, 'list_excluded_folders')).value, []);
  await page.keyboard.press('Escape');
  await page.waitForSelector('[data-region="excluded-sheet"]', { state: 'detached' });

  await clickRescan(page);
  await until(async () => (await idle()) && (await rows()) === 12, 'Kicks back after the rescan', 60000);
});

test('a statistics row filters the list; Shift+click keeps the other sections; Reset lifts them', async () => {
  await page.click('[data-view="all"]');
  await rowsBecome(12, 'All');
  await page.click('[data-part="totals"]');
  await page.waitForSelector('[data-panel="collection-stats"]');
  await page.click('.stats-dist-line[data-label="< 1 s"]');
  await rowsBecome(5, 'the short files');
  assert.equal(await page.locator('.stats-dist-line[data-label="< 1 s"]').getAttribute('data-active'), 'true');
  assert.match((await page.locator('[data-part="filtered"]').textContent()).replace(/\s+/g, ' '), /5 files/);
  // A plain click replaces the length by the rate.
  await page.click('.stats-dist-line[data-label="48 kHz"]');
  await rowsBecome(3, 'the 48 kHz files');
  // Shift keeps the rate and adds a length.
  await page.click('.stats-dist-line[data-label="1–3 s"]', { modifiers: ['Shift'] });
  await rowsBecome(3, 'the 48 kHz files of 1–3 s');
  await page.click('.stats-dist-line[data-label="Stereo"]', { modifiers: ['Shift'] });
  await rowsBecome(0, 'no stereo file at 48 kHz');
  // An active row clears its own section only.
  await page.click('.stats-dist-line[data-label="48 kHz"]');
  await rowsBecome(4, 'the stereo loops');
  await page.click('[data-tab="categories"]');
  await page.waitForSelector('.stats-dist[data-section="Categories"]');
  await page.click('[data-action="stats-reset"]');
  await rowsBecome(12, 'everything after Reset');
  assert.equal(await page.locator('[data-part="filtered"]').count(), 0);
  await page.keyboard.press('Escape');
  await page.waitForSelector('[data-panel="collection-stats"]', { state: 'detached' });
});

test('settings chosen in the panel are kept across a restart of the host', async () => {
  await page.click('[data-action="settings"]');
  await page.click('[data-theme-choice="light"]');
  await until(async () => (await page.evaluate(() => document.documentElement.getAttribute('data-theme'))) === 'light', 'the light theme');
  await page.click('.settings-row:has([data-control="setting-autoplay"]) span');
  await page.click('[data-control="setting-hints"]');
  await page.click('[data-action="scale-up"]');
  await until(async () => (await invokeInPage(page, 'plugin:window|title', { label: 'main' })).value === 'Tolvy [110%]', 'the new scale');
  const stored = async (key) => (await invokeInPage(page, 'get_setting', { key })).value;
  await until(async () => (await stored('autoplay')) === 'true' && (await stored('ui_hints')) === 'false', 'the stored settings');
  assert.equal(await stored('theme'), 'light');

  await browser.close();
  await host.stop();
  host = await startTolvyOnData(dir);
  browser = await launchBrowser();
  await open();
  await until(async () => (await page.evaluate(() => document.documentElement.getAttribute('data-theme'))) === 'light', 'the light theme after the restart');
  await page.click('[data-action="settings"]');
  assert.equal(await page.locator('[data-theme-choice="light"]').getAttribute('aria-pressed'), 'true');
  assert.equal(await page.locator('[data-control="setting-autoplay"]').isChecked(), true);
  assert.equal(await page.locator('[data-control="setting-hints"]').isChecked(), false);
  await until(async () => (await rows()) === 12, 'the library after the restart');
  assert.deepEqual(pageErrors, []);
});
