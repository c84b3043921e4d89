// Screenshots of the row cells, the tag picker, the category picker and the
// file context menu for looking at, by hand (not part of the test run):
//   node tests/e2e/screenshots-cells.mjs [output folder]
// The file list that hosts the cells comes later, so these are taken from a
// page of canned rows that the page's development server serves
// (ui/cells-harness.html), in both themes at 100 % and 150 %.
import { mkdtempSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { CHROMIUM } from './support.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const UI = resolve(HERE, '../../ui');
const { createServer } = await import(pathToFileURL(join(UI, 'node_modules/vite/dist/node/index.js')).href);

const out = resolve(process.argv[2] ?? mkdtempSync(join(tmpdir(), 'tolvy-shots-')));
mkdirSync(out, { recursive: true });
const server = await createServer({
  root: UI,
  configFile: join(UI, 'vite.config.ts'),
  logLevel: 'error',
  server: { port: 0, strictPort: false, host: '127.0.0.1' },
});
await server.listen();
const base = server.resolvedUrls.local[0];
const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox', '--disable-gpu'] });
const written = [];

try {
  for (const theme of ['dark', 'light']) {
    for (const scale of [1, 1.5]) {
      for (const show of ['picker', 'category', 'menu']) {
        // The interface scale zooms the page: fewer CSS pixels, each drawn larger.
        const context = await browser.newContext({
          viewport: { width: Math.round(900 / scale), height: Math.round(560 / scale) },
          deviceScaleFactor: scale,
        });
        const page = await context.newPage();
        await page.goto(`${base}cells-harness.html?theme=${theme}&show=${show}`);
        await page.waitForSelector('[data-row="1"]');
        await page.waitForTimeout(400);
        const file = join(out, `cells-${show}-${theme}-${Math.round(scale * 100)}.png`);
        await page.screenshot({ path: file });
        written.push(file);
        await context.close();
      }
    }
  }
} finally {
  await browser.close();
  await server.close();
}
for (const f of written) console.log(f);
