// Screenshots of the sidebar, inspector, status bar and their popovers, the
// excluded-folders sheet, the settings and About panels, for looking at, by
// hand (not part of the test run):
//   node tests/e2e/panel-screenshots.mjs [output folder]
// Dark and light theme at 100 % and 150 %, and compact mode; a scale is shown
// as the desktop window shows it (see shotlib.mjs).
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, openPage, startTolvyOnData, writeWavLibrary } from './support.mjs';
import { call, openScaled } from './shotlib.mjs';

const out = resolve(process.argv[2] ?? mkdtempSync(join(tmpdir(), 'tolvy-panel-shots-')));
mkdirSync(out, { recursive: true });
const data = mkdtempSync(join(tmpdir(), 'tolvy-panel-shots-data-'));
const samples = join(data, 'Samples');
writeWavLibrary(samples, { 'Drums/Kicks': 6, 'Drums/Snares': 5, 'Drums/Hats/Closed': 3, Loops: 8, 'Vocals Long Folder Name For Ellipsis': 2 }, { seconds: 1.2 });
writeWavLibrary(join(data, 'Spare'), { Old: 2 });
const host = await startTolvyOnData(data);
const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox', '--disable-gpu'] });
const written = [];

const settle = (page, ms = 450) => page.waitForTimeout(ms);

async function until(page, fn, arg) {
  await page.waitForFunction(fn, arg, { timeout: 60000, polling: 50 });
}

// One library for every shot: a scanned folder, one excluded sub-folder and
// one excluded folder that is gone from disk.
async function prepare() {
  const context = await browser.newContext({ viewport: { width: 1200, height: 700 } });
  const { page } = await openPage({ context }, host);
  page.once('dialog', (d) => d.accept(samples));
  await page.click('[data-action="add-folder"]');
  await until(page, () => document.querySelector('[data-scanning]')?.getAttribute('data-scanning') === 'false' &&
    Number(document.querySelector('[data-region="filelist"]')?.getAttribute('data-rows')) > 0);
  await call(page, 'set_folder_excluded', { path: join(samples, 'Vocals Long Folder Name For Ellipsis'), excluded: true, excludedAt: null });
  await call(page, 'set_folder_excluded', { path: join(data, 'Gone', 'Archive'), excluded: true, excludedAt: 1700000000 });
  await context.close();
}

async function openAt(theme, scale, { compact = false } = {}) {
  const opened = await openScaled(browser, host, {
    theme, scale, layout: { showInspector: true, showWaveform: true }, compact: compact ? { width: 380, height: 520 } : null,
  });
  await opened.page.waitForSelector('.folder-tree-row');
  return opened;
}

async function shot(page, name) {
  await settle(page);
  const path = join(out, `${name}.png`);
  await page.screenshot({ path });
  written.push(path);
}

// The second row in list order, clicked near its left end: a click at the
// middle of a row wider than the window would scroll the list sideways.
async function pickFile(page) {
  const row = page.locator('.file-row[data-index="1"]');
  if (await row.count()) await row.click({ position: { x: 300, y: 8 } });
}

try {
  await prepare();
  for (const theme of ['dark', 'light']) {
    for (const scale of [1, 1.5]) {
      const tag = `${theme}-${Math.round(scale * 100)}`;
      const { context, page } = await openAt(theme, scale);
      await page.click(`.folder-tree-row[data-path="${samples}"]`);
      await page.click(`.folder-tree-row[data-path="${join(samples, 'Drums')}"]`);
      await page.waitForSelector(`.folder-tree-row[data-path="${join(samples, 'Drums', 'Kicks')}"]`);
      await pickFile(page);
      await shot(page, `regions-${tag}`);
      await page.click(`.folder-tree-row[data-path="${join(samples, 'Drums', 'Snares')}"]`, { button: 'right' });
      await shot(page, `folder-menu-${tag}`);
      await page.keyboard.press('Escape');
      await page.click('[data-part="totals"]');
      await page.waitForSelector('[data-panel="collection-stats"]');
      await page.click('.stats-dist-line[data-label="1–3 s"]');
      await shot(page, `stats-format-${tag}`);
      await page.click('[data-tab="categories"]');
      await shot(page, `stats-categories-${tag}`);
      await page.keyboard.press('Escape');
      await page.click('[data-action="settings"]');
      await page.click('[data-action="scale-list"]');
      await shot(page, `settings-${tag}`);
      await page.keyboard.press('Escape');
      await page.click('[data-action="open-excluded"]');
      await page.waitForSelector('.excluded-row');
      await page.hover('.excluded-row');
      await shot(page, `excluded-sheet-${tag}`);
      await page.keyboard.press('Escape');
      await page.click('[data-action="about"]');
      await shot(page, `about-${tag}`);
      await page.keyboard.press('Escape');
      await page.click('[data-value="categories"]');
      await shot(page, `sidebar-categories-${tag}`);
      await page.click('[data-value="folders"]');
      await context.close();
    }
    const { context, page } = await openAt(theme, 1, { compact: true });
    await shot(page, `compact-${theme}`);
    await page.click('[data-part="totals"]').catch(() => {});
    await shot(page, `compact-totals-${theme}`);
    await context.close();
  }
} finally {
  await browser.close();
  await host.stop();
  rmSync(data, { recursive: true, force: true });
}
for (const f of written) console.log(f);
