// Screenshots of the page for looking at, by hand (not part of the test run):
//   node tests/e2e/screenshots.mjs [output folder]
// (TOLVY_SHOTS_VIEWS=1 writes only the views below.)
// Writes PNGs in the dark and the light theme at 100 % and 150 % into a
// temporary folder (or the one given) and prints their paths: the empty
// frame, the file list in its three densities with the inspector and the
// waveform player, the player playing, the duplicates view, a hover hint,
// and compact mode; then every view (the list, the duplicates view, the
// missing view) in a 1280 × 800 and a 1920 × 1080 window and the compact
// window 360, 560 and 700 px wide, with a search, a selection and an active
// file so that every block of the status bar shows. A scale is shown as the
// desktop window shows it (see shotlib.mjs). Errors the page reports to the
// window while the states are set are printed after the paths.
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, startTolvyOnData, writeWavFormat, writeWavLibrary } from './support.mjs';
import { call, openScaled, shotFolder } from './shotlib.mjs';
import { recordWindowErrors, windowErrors as pageErrors } from './pagelib.mjs';

const shots = shotFolder(resolve(process.argv[2] ?? mkdtempSync(join(tmpdir(), 'tolvy-shots-'))));
const data = mkdtempSync(join(tmpdir(), 'tolvy-shots-data-'));
const samples = join(data, 'Samples');
const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox', '--disable-gpu'] });
let host = await startTolvyOnData(data);

// Errors the page reports to the window (a ResizeObserver loop is one) while
// a shot's states are set; printed at the end, after the PNGs.
const windowErrors = [];
const watchErrors = (page) => page.evaluate(recordWindowErrors);
async function closeShot(context, page, tag) {
  const errors = await pageErrors(page).catch(() => []);
  for (const e of errors) windowErrors.push(`${tag}: ${e}`);
  await context.close();
}

const until = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: 120000, polling: 50 });
const rows = (page, n) =>
  until(page, (k) => Number(document.querySelector('[data-region="filelist"]')?.dataset.rows) === k, n);

async function emptyFrame(theme, scale) {
  const { context, page } = await openScaled(browser, host, {
    theme, scale, layout: { showInspector: true, showWaveform: true }, hints: true,
  });
  await shots.take(page, `frame-${theme}-${Math.round(scale * 100)}`, 800);
  await page.hover('[data-action="toggle-theme"]');
  await page.waitForSelector('.ui-hint.ui-hint--visible');
  await shots.take(page, `frame-${theme}-${Math.round(scale * 100)}-hint`);
  await context.close();
}

// A library with long names, tags, comments, tempos and duplicate copies.
async function fillLibrary() {
  writeWavLibrary(samples, { 'Drums/Kicks': 6, 'Drums/Snares': 4, Loops: 5 }, { seconds: 0.6 });
  writeWavFormat(join(samples, 'Loops', 'Very Long Sample Name Of A Dusty Breakbeat Loop 128bpm.wav'), {
    seconds: 3, rate: 48000, channels: 2, bits: 24,
  });
  writeWavFormat(join(samples, 'Pads', 'Warm Pad C minor.wav'), { seconds: 6, channels: 2 });
  for (const copy of ['Copies A', 'Copies B']) {
    copyFileSync(join(samples, 'Drums', 'Kicks', 'kicks_000.wav'), join(samples, 'Pads', `${copy} kick.wav`));
  }
  copyFileSync(join(samples, 'Loops', 'loops_001.wav'), join(samples, 'Drums', 'loop copy.wav'));
  const { context, page } = await openScaled(browser, host, { theme: 'dark', scale: 1 });
  page.once('dialog', (d) => d.accept(samples));
  await page.click('[data-region="toolbar"] [data-action="add-folder"]');
  await until(page, () => document.querySelector('[data-scanning]')?.dataset.scanning === 'false' &&
    Number(document.querySelector('[data-region="filelist"]')?.dataset.rows) === 20);
  const files = await call(page, 'get_files', { filters: {} });
  const id = (name) => files.find((f) => f.name === name).id;
  await call(page, 'add_tags_to_files', { ids: [id('kicks_000.wav'), id('kicks_001.wav')], names: ['punchy', 'acoustic', 'dry', 'vintage', 'room'] });
  await call(page, 'add_tags_to_files', { ids: [id('Very Long Sample Name Of A Dusty Breakbeat Loop 128bpm.wav')], names: ['breakbeat', 'dusty'] });
  await call(page, 'update_comment', { id: id('kicks_001.wav'), comment: 'A comment long enough to be cut at the end of its column' });
  await call(page, 'set_manual_bpm', { id: id('loops_000.wav'), bpm: 128.5 }).catch(() => {});
  await call(page, 'toggle_favorite', { id: id('kicks_002.wav') });
  await context.close();
}

async function library(theme, scale) {
  const tag = `${theme}-${Math.round(scale * 100)}`;
  const { context, page } = await openScaled(browser, host, {
    theme, scale, layout: { showInspector: true, showWaveform: true },
  });
  await watchErrors(page);
  await rows(page, 20);
  await page.click('.head-cell[data-col="name"]');
  await until(page, () => document.querySelector('.file-row[data-index="0"]')?.textContent.includes('Copies A kick'));
  // The second row in list order, clicked near its left end: a click at the
  // middle of a row wider than the window would scroll the list sideways.
  await page.locator('.file-row[data-index="1"]').click({ position: { x: 300, y: 8 } });
  for (const density of ['compact', 'normal', 'large']) {
    await page.click(`[data-density="${density}"]`);
    await until(page, (d) => document.querySelector('.file-list')?.dataset.density === d, density);
    await shots.take(page, `list-${density}-${tag}`);
  }
  // The list scrolled to its right end.
  await page.locator('.file-list__body').evaluate((el) => (el.scrollLeft = el.scrollWidth));
  await shots.take(page, `list-right-end-${tag}`);
  await page.locator('.file-list__body').evaluate((el) => (el.scrollLeft = 0));
  // The player playing the longest file.
  await page.locator('.file-row', { has: page.locator('.name-col:text-is("Warm Pad C minor")') }).click();
  await page.waitForSelector('[data-ready="true"]');
  await page.click('[data-control="play"]');
  await shots.take(page, `player-playing-${tag}`, 700);
  await page.click('[data-control="play"]');
  // The duplicates view with one copy checked.
  await page.click('[data-view="duplicates"]');
  await until(page, () => document.querySelector('.file-list')?.dataset.duplicates === 'true' &&
    Number(document.querySelector('[data-region="filelist"]')?.dataset.rows) === 5);
  await page.locator('.file-row .check-col').first().click();
  await shots.take(page, `duplicates-${tag}`);
  await closeShot(context, page, tag);
}

// Every view in one window size: the list with an active file and a
// selection, the duplicates view scrolled sideways, the missing view.
async function views(theme, scale, [width, height]) {
  const tag = `${width}x${height}-${theme}-${Math.round(scale * 100)}`;
  const { context, page } = await openScaled(browser, host, {
    theme, scale, width, height, layout: { showInspector: false, showWaveform: true, showSidebar: true },
  });
  await watchErrors(page);
  await rows(page, 20);
  await page.locator('.file-row[data-index="2"]').click({ position: { x: 200, y: 8 } });
  await page.keyboard.down('Shift');
  await page.locator('.file-row[data-index="4"]').click({ position: { x: 200, y: 8 } });
  await page.keyboard.up('Shift');
  await shots.take(page, `view-list-${tag}`);
  await page.click('[data-view="duplicates"]');
  await until(page, () => document.querySelector('.file-list')?.dataset.duplicates === 'true' &&
    Number(document.querySelector('[data-region="filelist"]')?.dataset.rows) === 5);
  await page.locator('.file-row .check-col').first().click();
  await shots.take(page, `view-duplicates-${tag}`);
  await page.locator('.file-list__body').evaluate((el) => (el.scrollLeft = el.scrollWidth));
  await shots.take(page, `view-duplicates-scrolled-${tag}`);
  await page.click('[data-view="missing"]');
  await until(page, () => document.querySelector('[data-region="filelist"]')?.dataset.loading === 'false');
  await shots.take(page, `view-missing-${tag}`);
  await closeShot(context, page, tag);
}

// The compact window at one width, with a search typed where the field shows.
async function compactView(theme, scale, width) {
  const tag = `compact-${width}-${theme}-${Math.round(scale * 100)}`;
  const { context, page } = await openScaled(browser, host, { theme, scale, compact: { width, height: 560 } });
  await watchErrors(page);
  await rows(page, 20);
  await page.locator('.file-row[data-index="1"]').click({ position: { x: 120, y: 6 } });
  await page.keyboard.press('Control+a');
  const search = page.locator('[data-region="toolbar"] [data-control="search"]');
  if ((await search.count()) > 0) {
    await search.fill('s');
    await page.waitForTimeout(400);
  }
  await shots.take(page, `view-${tag}`);
  await closeShot(context, page, tag);
}

const VIEWS_ONLY = process.env.TOLVY_SHOTS_VIEWS === '1';
try {
  if (!VIEWS_ONLY) for (const theme of ['dark', 'light']) for (const scale of [1, 1.5]) await emptyFrame(theme, scale);
  await fillLibrary();
  for (const theme of ['dark', 'light']) {
    for (const scale of [1, 1.5]) {
      for (const size of [[1280, 800], [1920, 1080]]) await views(theme, scale, size);
      for (const width of [360, 560, 700]) await compactView(theme, scale, width);
    }
  }
  for (const theme of VIEWS_ONLY ? [] : ['dark', 'light']) {
    for (const scale of [1, 1.5]) await library(theme, scale);
    const { context, page } = await openScaled(browser, host, { theme, scale: 1, compact: { width: 380, height: 520 } });
    await shots.take(page, `frame-${theme}-100-compact`, 800);
    await context.close();
  }
} finally {
  await browser.close();
  await host.stop();
  rmSync(data, { recursive: true, force: true });
}
shots.print();
for (const e of windowErrors) console.log(`page error ${e}`);
