// Screenshots of the toolbar for looking at, by hand (not part of the test run):
//   node tests/e2e/screenshots-toolbar.mjs [output folder]
// Writes PNGs of the toolbar with filters set, its open tempo and tag panels,
// the folded "⋯" menu of a narrow window and the compact window's Filters
// popover, in the dark and the light theme at 100 % and 150 %.
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, openPage, startTolvyOnData, writeWavFormat } from './support.mjs';
import { call, openScaled } from './shotlib.mjs';

const out = resolve(process.argv[2] ?? mkdtempSync(join(tmpdir(), 'tolvy-shots-')));
mkdirSync(out, { recursive: true });
const data = mkdtempSync(join(tmpdir(), 'tolvy-shots-data-'));
const samples = join(data, 'samples');
const formats = [
  ['Drums/Kick 01.wav', { seconds: 0.4 }],
  ['Drums/Kick 02.wav', { seconds: 0.7 }],
  ['Drums/Snare Tight.wav', { seconds: 2, rate: 48000, channels: 2, bits: 24 }],
  ['Drums/Closed Hat.wav', { seconds: 0.2 }],
  ['Loops/Groove 120bpm.wav', { seconds: 4, rate: 48000, channels: 2, bits: 24 }],
  ['Loops/Break 128bpm.wav', { seconds: 3.5, channels: 2 }],
  ['Loops/Pad Long 90bpm.wav', { seconds: 12, channels: 2 }],
];
for (const [name, format] of formats) writeWavFormat(join(samples, name), format);

const host = await startTolvyOnData(data);
const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox', '--disable-gpu'] });
const written = [];

// One library for every shot: the folder added and scanned, two tags on files.
{
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  const { page } = await openPage({ context }, host);
  page.once('dialog', (d) => d.accept(samples));
  await page.click('[data-action="add-folder"]');
  await page.waitForFunction((n) => document.querySelector('[data-region="filelist"]')?.dataset.rows === String(n), formats.length, {
    timeout: 30_000,
  });
  const files = await call(page, 'get_files', { filters: {} });
  const ids = (...names) => files.filter((f) => names.includes(f.name)).map((f) => f.id);
  await call(page, 'add_tags_to_files', { ids: ids('Kick 01.wav', 'Kick 02.wav', 'Snare Tight.wav'), names: ['drums'] });
  await call(page, 'add_tags_to_files', { ids: ids('Groove 120bpm.wav', 'Break 128bpm.wav'), names: ['groove', 'dusty'] });
  await context.close();
}

async function shoot(theme, scale, name, { width = 1280, height = 720, compact = false, act = async () => {} } = {}) {
  const { context, page } = await openScaled(browser, host, {
    theme, scale, width, height, layout: { showInspector: false }, compact: compact ? { width: 400, height: 520 } : null,
  });
  try {
    await page.waitForTimeout(600);
    await act(page);
    await page.waitForTimeout(300);
    const file = join(out, `${name}-${theme}-${Math.round(scale * 100)}.png`);
    await page.screenshot({ path: file });
    written.push(file);
  } finally {
    await context.close();
  }
}

// Filters set the way a user would set them.
async function filtered(page) {
  await page.locator('[data-control="search"]').first().pressSequentially('kick');
  await page.selectOption('select[aria-label="Channels filter"]', '1');
  await page.click('[data-control="tag-pill"]');
  await page.click('[data-panel="tags"] [data-tag="drums"]');
  await page.keyboard.press('Escape');
  await page.mouse.click(5, 400);
}

try {
  for (const theme of ['dark', 'light']) {
    for (const scale of [1, 1.5]) {
      await shoot(theme, scale, 'toolbar', { act: filtered });
      await shoot(theme, scale, 'toolbar-bpm', {
        act: async (page) => {
          await page.click('[data-control="bpm-pill"]');
          await page.click('[data-panel="bpm"] [data-value="custom"]');
        },
      });
      await shoot(theme, scale, 'toolbar-tags', {
        act: async (page) => {
          await page.click('[data-control="tag-pill"]');
          await page.click('[data-panel="tags"] [data-tag="groove"]');
        },
      });
      await shoot(theme, scale, 'toolbar-narrow', {
        width: 1120,
        act: async (page) => {
          await page.click('[data-control="panel-menu"]');
        },
      });
    }
    await shoot(theme, 1, 'toolbar-compact', {
      compact: true,
      act: async (page) => {
        await page.click('[data-control="filters-menu"]');
      },
    });
  }
} finally {
  await browser.close();
  await host.stop();
  rmSync(data, { recursive: true, force: true });
}
for (const f of written) console.log(f);
