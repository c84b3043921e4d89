// Steps the page tests of the list, the duplicates view and the player share:
// a folder added through the page (the folder prompt answered) and scanned,
// waiting on what the page shows, the page's toasts, the played media and
// the player's state, and screenshots.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { invokeInPage, openPage, until as poll } from './support.mjs';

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
/** Records every error the page reports to the window (a ResizeObserver loop is one); run in the page. */
export function recordWindowErrors() {
  window.__windowErrors = [];
  window.addEventListener('error', (e) => window.__windowErrors.push(String(e.message)));
}
export const windowErrors = (page) => page.evaluate(() => [...(window.__windowErrors ?? [])]);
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

/** Every file of the library as the core lists it (the page's own bridge). */
export async function libraryFiles(page) {
  const answer = await invokeInPage(page, 'get_files', { filters: {} });
  if (!answer.ok) throw new Error(answer.error);
  return answer.value;
}

/** The library's file at a path, as the core lists it; undefined when it holds none. */
export const libraryFileAt = async (page, path) => (await libraryFiles(page)).find((f) => f.path === path);

/** A row of the duplicates view by its file's path. */
export const copyRow = (page, path) => page.locator(`.file-row:has(.folder-col[title="${path}"])`);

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

/** Keeps the media elements the page plays, so the test can read their clocks (an init script). */
export function recordMedia() {
  const play = HTMLMediaElement.prototype.play;
  window.__media = [];
  HTMLMediaElement.prototype.play = function (...args) {
    if (!window.__media.includes(this)) window.__media.push(this);
    return play.apply(this, args);
  };
}

/** The clock, pause state and source of the media element played last; null before any. */
export const lastMedia = (page) =>
  page.evaluate(() => {
    const m = window.__media[window.__media.length - 1];
    return m ? { time: m.currentTime, paused: m.paused, src: m.currentSrc } : null;
  });

export const playerState = (page) =>
  page.evaluate(() => {
    const p = document.querySelector('[data-region="player"]');
    return { ready: p.dataset.ready, playing: p.dataset.playing, unavailable: p.dataset.unavailable };
  });

/**
 * A 1600×800 page on the host, recording toasts and media, with `samples`
 * added and scanned (`rows` rows), listed by name from `firstName` on, and
 * the waveform panel open.
 */
export async function openPlayerPage(browser, host, samples, rows, firstName) {
  await browser.context.addInitScript(recordToasts);
  await browser.context.addInitScript(recordMedia);
  const { page } = await openPage(browser, host);
  await page.setViewportSize({ width: 1600, height: 800 });
  await addFolderAndScan(page, samples, rows);
  await page.click('.head-cell[data-col="name"]');
  await until(async () => (await page.locator('.file-row >> nth=0 >> .name-col').textContent()).trim() === firstName, 'names ascending');
  if ((await page.locator('.waveform-player__handle').count()) === 0) await page.click('[data-action="toggle-waveform"]');
  await page.waitForSelector('.waveform-player__handle');
  return page;
}
