// Steps the page tests of the list, the duplicates view and the player share:
// a folder added through the page (the folder prompt answered) and scanned,
// waiting on what the page shows, the page's toasts, and screenshots.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { until as poll } from './support.mjs';

export const SHOTS = process.env.TOLVY_SHOTS_DIR ?? null;

/** The shared poll with a wait that suits a busy machine and a scan of thousands of files. */
export const until = (condition, what, timeoutMs = 60000) => poll(condition, what, timeoutMs);

export const listedRows = (page) => page.locator('[data-region="filelist"]').getAttribute('data-rows').then(Number);
export const scanning = (page) => page.locator('[data-scanning]').getAttribute('data-scanning');

/** Adds the folder with the toolbar's button and waits for its scan and the listed rows. */
export async function addFolderAndScan(page, folder, expectedRows, timeoutMs = 240000) {
  await page.waitForSelector('[data-region="toolbar"] [data-action="add-folder"]');
  page.once('dialog', (d) => d.accept(folder));
  await page.click('[data-region="toolbar"] [data-action="add-folder"]');
  await until(async () => (await listedRows(page)) === expectedRows && (await scanning(page)) === 'false',
    `${expectedRows} rows after the scan`, timeoutMs);
}

/** Records every toast the page shows, from the page's first moment (an init script). */
export function recordToasts() {
  const seen = [];
  window.__toasts = seen;
  const look = () => {
    for (const t of document.querySelectorAll('.toast')) {
      const text = `${t.classList.contains('success') ? 'success' : 'error'}: ${t.querySelector('.toast-message')?.textContent}`;
      if (seen[seen.length - 1] !== text) seen.push(text);
    }
  };
  new MutationObserver(look).observe(document, { subtree: true, childList: true, characterData: true });
}
export const toasts = (page) => page.evaluate(() => [...(window.__toasts ?? [])]);
export const clearToasts = (page) => page.evaluate(() => window.__toasts?.splice(0));

/** The names of the rows in the DOM, top to bottom. */
export function drawnNames(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('.file-row')]
      .sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index))
      .map((r) => r.querySelector('.name-col')?.textContent?.trim()),
  );
}

/** The row of a file by its name as the list shows it (without ".wav"). */
export const rowNamed = (page, name) => page.locator('.file-row', { has: page.locator(`.name-col:text-is("${name}")`) });

export async function setTheme(page, theme) {
  const shown = () => page.evaluate(() => document.documentElement.getAttribute('data-theme'));
  if ((await shown()) !== theme) await page.click('[data-action="toggle-theme"]');
  await until(async () => (await shown()) === theme, `the ${theme} theme`);
}

export async function shot(page, name, settleMs = 400) {
  if (!SHOTS) return;
  await page.waitForTimeout(settleMs);
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, `${name}.png`) });
}

/** Every call of a command the page made, with its arguments, from now on. */
export function watchCommand(page, name) {
  const calls = [];
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (decodeURIComponent(url.pathname).endsWith(`/ipc/${name}`)) {
      try {
        calls.push(JSON.parse(r.postData() ?? '{}'));
      } catch {
        calls.push({});
      }
    }
  });
  return calls;
}
