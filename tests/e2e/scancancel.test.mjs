// A first scan of a big folder with the page open, cancelled part way by a
// click on Cancel as a person would: the scan stops short, the status bar
// returns to Rescan, and the list holds exactly the rows the library stored.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openPage, startTolvy, writeTinyLibrary } from './support.mjs';
import { listedRows, scanning, until } from './pagelib.mjs';

const FILES = 20000;
const PER_FOLDER = 500;
// Cancel once the status bar shows this many scanned files.
const CANCEL_AT = 2000;

let host;
let browser;
let samples;

before(async () => {
  samples = mkdtempSync(join(tmpdir(), 'tolvy-e2e-bigscan-'));
  writeTinyLibrary(samples, FILES, PER_FOLDER);
  host = await startTolvy();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (samples) rmSync(samples, { recursive: true, force: true });
});

/** The listed ids of the page's files store. */
const pageIds = (page) =>
  page.evaluate(() => {
    const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
    return pinia._s.get('files').files.map((f) => f.id);
  });

test('Cancel part way through a 20,000-file scan stops it; the list then holds exactly the stored rows', async () => {
  const { page, ipcCalls, errors } = await openPage(browser, host);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.waitForSelector('[data-region="toolbar"] [data-action="add-folder"]');
  page.once('dialog', (d) => d.accept(samples));
  await page.click('[data-region="toolbar"] [data-action="add-folder"]');

  const shownScanned = async () => {
    const text = await page.locator('.status-bar-job-count').textContent({ timeout: 0 }).catch(() => null);
    return text === null ? null : Number(text.split('/')[0].replace(/[^0-9]/g, ''));
  };
  await until(async () => ((await shownScanned()) ?? 0) >= CANCEL_AT, `${CANCEL_AT} files scanned`, 120000);
  // While rows arrive, the list grows with them.
  assert.ok((await listedRows(page)) > 0, 'rows are listed while the scan runs');
  await page.click('[data-region="statusbar"] [data-action="cancel-scan"]');

  await until(async () => (await scanning(page)) === 'false', 'the scan to end after Cancel', 120000);
  await page.waitForSelector('[data-region="statusbar"] [data-action="rescan"]');
  assert.equal(await page.locator('[data-region="statusbar"] [data-action="cancel-scan"]').count(), 0);
  assert.ok(ipcCalls.includes('cancel_scan'), 'the click sent cancel_scan');
  assert.ok(!ipcCalls.includes('rescan_all'), 'nothing ran Rescan');

  const stored = await page.evaluate(() => window.__TOLVY_IPC__.invoke('get_stats', {}));
  assert.ok(stored.totalFiles > 0, 'some files were stored');
  assert.ok(stored.totalFiles < FILES, `the scan stopped short (${stored.totalFiles} of ${FILES} stored)`);
  // The reload after the scan: every stored row listed once, nothing else.
  await until(async () => (await listedRows(page)) === stored.totalFiles, `${stored.totalFiles} rows listed`);
  const listed = await pageIds(page);
  const answer = await page.evaluate(() =>
    window.__TOLVY_IPC__.invoke('get_files', {
      filters: { sidebarFilter: 'all', sortBy: 'dateAdded', sortDir: 'desc', bpmIn: [], tagIds: [], tagMode: 'any' },
    }),
  );
  assert.equal(new Set(listed).size, listed.length, 'no row is listed twice');
  assert.deepEqual([...listed].sort((a, b) => a - b), answer.map((f) => f.id).sort((a, b) => a - b));
  assert.match(await page.locator('[data-region="statusbar"] [data-part="totals"]').innerText(), new RegExp(`${stored.totalFiles.toLocaleString('en-US')}\\s+files`));
  assert.deepEqual(errors, []);
});

test('A cancel sent behind other calls stops the scan sent before it; the scan sent after it runs whole', async () => {
  const { page, errors } = await openPage(browser, host);
  await page.waitForSelector('[data-region="toolbar"] [data-action="add-folder"]');
  const outcome = await page.evaluate(async ({ root }) => {
    const ipc = window.__TOLVY_IPC__;
    const done = [];
    await ipc.listen('scan-done', (e) => done.push(e.payload));
    const scanEnded = async (n) => {
      while (done.length < n) await new Promise((r) => setTimeout(r, 50));
    };
    const stored = async () => (await ipc.invoke('get_stats', {})).totalFiles;
    const [folder] = await ipc.invoke('get_folders', {});
    // The start, then folder listings queued behind it, then the cancel.
    const start = ipc.invoke('scan_folder', { folderId: folder.id });
    const listings = [1, 2, 3, 4].map(() => ipc.invoke('get_subdirs', { path: root }));
    await new Promise((r) => setTimeout(r, 200));
    await ipc.invoke('cancel_scan', {});
    await Promise.all([start, ...listings]);
    await scanEnded(1);
    const afterCancel = await stored();
    await ipc.invoke('scan_folder', { folderId: folder.id });
    await scanEnded(2);
    return { afterCancel, afterNext: await stored(), done };
  }, { root: samples });
  assert.ok(outcome.afterCancel < FILES, `the cancelled scan stopped short (${outcome.afterCancel} of ${FILES} stored)`);
  assert.equal(outcome.afterNext, FILES, 'the scan sent after the cancel ran whole');
  assert.ok(outcome.done.every((s) => s.failed === false), 'no scan failed');
  assert.deepEqual(errors, []);
});
