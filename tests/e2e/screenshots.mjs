// Screenshots of the page for looking at, by hand (not part of the test run):
//   node tests/e2e/screenshots.mjs [output folder]
// Writes PNGs of the frame in the dark and the light theme at 100 % and
// 150 % into a temporary folder (or the one given) and prints their paths.
// A scale is shown as the desktop window shows it: the web view's zoom makes
// the page's viewport the window's size divided by the scale, drawn at
// scale device pixels per CSS pixel.
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, openPage, startTolvyOnData, invokeInPage } from './support.mjs';

const out = resolve(process.argv[2] ?? mkdtempSync(join(tmpdir(), 'tolvy-shots-')));
mkdirSync(out, { recursive: true });
const data = mkdtempSync(join(tmpdir(), 'tolvy-shots-data-'));
const host = await startTolvyOnData(data);
const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox', '--disable-gpu'] });
const written = [];

async function call(page, cmd, args = {}) {
  const r = await invokeInPage(page, cmd, { label: 'main', ...args });
  if (!r.ok) throw new Error(`${cmd}: ${r.error}`);
  return r.value;
}

async function shoot(theme, scale, { compact = false, hint = null, panels = true } = {}) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 700 }, deviceScaleFactor: scale });
  try {
    const { page } = await openPage({ context }, host);
    await invokeInPage(page, 'set_setting', { key: 'theme', value: theme });
    await invokeInPage(page, 'set_setting', { key: 'ui_hints', value: 'true' });
    // A fresh simulated window for every shot.
    await call(page, 'plugin:window|set_size', { value: { Physical: { width: 1200, height: 700 } } });
    await call(page, 'plugin:window|set_position', { value: { Physical: { x: 360, y: 170 } } });
    await page.evaluate(
      ([s, p]) => localStorage.setItem('tolvy_layout', JSON.stringify({ uiScale: 1, showInspector: p, showWaveform: p })),
      [scale, panels],
    );
    await page.reload();
    await page.waitForFunction((t) => document.documentElement.getAttribute('data-theme') === t, theme);
    for (let s = 1; s < scale; ) {
      await page.keyboard.press('Control+Equal');
      const title = await call(page, 'plugin:window|title');
      s = title === 'Tolvy' ? 1 : Number(/\[(\d+)%\]/.exec(title)?.[1] ?? 100) / 100;
    }
    if (compact) {
      await page.click('[data-action="toggle-compact"]');
      // Entering ends with the small minimum size; only then can the window shrink.
      for (let i = 0; i < 100 && !(await call(page, 'plugin:window|is_always_on_top')); i++) await page.waitForTimeout(20);
      await page.waitForTimeout(200);
      await call(page, 'plugin:window|set_size', { value: { Physical: { width: Math.round(380 * scale), height: Math.round(520 * scale) } } });
    }
    const size = await call(page, 'plugin:window|outer_size');
    await page.setViewportSize({ width: Math.round(size.width / scale), height: Math.round(size.height / scale) });
    await page.waitForTimeout(800); // panel transitions and the resize settle
    if (hint) {
      await page.hover(hint);
      await page.waitForSelector('.ui-hint.ui-hint--visible');
    }
    const name = `frame-${theme}-${Math.round(scale * 100)}${compact ? '-compact' : ''}${hint ? '-hint' : ''}.png`;
    await page.screenshot({ path: join(out, name) });
    written.push(join(out, name));
  } finally {
    await context.close();
  }
}

try {
  for (const theme of ['dark', 'light']) {
    for (const scale of [1, 1.5]) {
      await shoot(theme, scale);
      await shoot(theme, scale, { hint: '[data-action="toggle-theme"]', panels: false });
    }
    await shoot(theme, 1, { compact: true });
  }
} finally {
  await browser.close();
  await host.stop();
  rmSync(data, { recursive: true, force: true });
}
for (const f of written) console.log(f);
