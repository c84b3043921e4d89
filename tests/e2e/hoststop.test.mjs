// The browser page once `tolvy --serve` has stopped under it: the page says
// so in one notice, calls fail with that text instead of doing nothing, and
// the page opened from a host started again on the same library works.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { invokeInPage, launchBrowser, openPage, startTolvyOnData, writeWav } from './support.mjs';
import { addFolderAndScan, rowNamed, until } from './pagelib.mjs';

const STOPPED = 'The Tolvy host has stopped; start tolvy --serve again and open the address it prints';

let dir;
let host;
let browser;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tolvy-e2e-stop-'));
  const samples = join(dir, 'Samples');
  mkdirSync(samples);
  writeWav(join(samples, 'Kick.wav'), { seconds: 0.4 });
  writeWav(join(samples, 'Snare.wav'), { seconds: 0.6, freq: 220 });
  host = await startTolvyOnData(dir);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const notices = (page) => page.locator('[data-notice="host-stopped"]').count();
const starLit = (page, name) =>
  rowNamed(page, name).locator('[data-cell="favorite"]').evaluate((b) => b.classList.contains('lit'));

test('a stopped host gives one notice and failing calls; a page of the host started again works', async () => {
  const { page } = await openPage(browser, host);
  await addFolderAndScan(page, join(dir, 'Samples'), 2);
  assert.equal(await notices(page), 0);

  await host.stop();
  await rowNamed(page, 'Kick').locator('[data-cell="favorite"]').click();
  await until(async () => (await notices(page)) === 1, 'the host-stopped notice');
  assert.match(await page.locator('[data-notice="host-stopped"]').innerText(), /The Tolvy host has stopped/);
  assert.equal(await starLit(page, 'Kick'), false);

  // More of the same: a star, playing a row, a call of the page's own; the
  // notice stays one, and every call fails with its text at once.
  await rowNamed(page, 'Snare').locator('[data-cell="favorite"]').click();
  await rowNamed(page, 'Snare').dblclick();
  const started = Date.now();
  const call = await invokeInPage(page, 'get_tags');
  assert.deepEqual(call, { ok: false, error: STOPPED });
  assert.ok(Date.now() - started < 2000, 'a call after the stop waited for the network');
  await page.waitForTimeout(500);
  assert.equal(await notices(page), 1);
  assert.equal(await starLit(page, 'Snare'), false);

  // The host again, on the same library: its page has no notice and stars.
  host = await startTolvyOnData(dir);
  await page.goto(host.url);
  await page.waitForFunction(() => (document.querySelector('#app')?.children.length ?? 0) > 0);
  await until(async () => (await rowNamed(page, 'Kick').count()) === 1, 'the listed rows');
  assert.equal(await notices(page), 0);
  await rowNamed(page, 'Kick').locator('[data-cell="favorite"]').click();
  await until(() => starLit(page, 'Kick'), 'the star lit');
  const files = await invokeInPage(page, 'get_files', { filters: { sidebarFilter: 'favorites' } });
  assert.equal(files.ok, true);
  assert.deepEqual(files.value.map((f) => f.name), ['Kick.wav']);
});
