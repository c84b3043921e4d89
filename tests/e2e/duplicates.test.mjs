// The duplicates view in headless Chromium against `tolvy --serve` (real
// core, generated copies of WAV files in several folders): the search and its
// summary, the view's filters, checks by folder, with Shift ranges and by
// hand, removal from the library with the markup carried over to the copies
// that stay, and removal to the Trash. Screenshots of the view, both themes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openPage, startTolvyOnData, invokeInPage, writeWavFile } from './support.mjs';
import { addFolderAndScan, clearToasts, copyRow, libraryFileAt, listedRows, recordToasts, setTheme, shot, toasts, until } from './pagelib.mjs';

let dir;
let samples;
let host;
let browser;
let page;
const at = (...parts) => join(samples, ...parts);

const rowOf = (path) => copyRow(page, path);
const summary = () => page.locator('[data-control="duplicates-summary"]').textContent().then((t) => t.trim());
const fileAt = (path) => libraryFileAt(page, path);

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tolvy-e2e-duplicates-'));
  samples = join(dir, 'Samples');
  const copies = [
    [['Pack1', 'kick.wav'], ['Pack2', 'kick.wav']],
    [['Pack1', 'snare.wav'], ['Pack2', 'snare 2.wav'], ['Pack3', 'snare old.wav']],
    [['Pack2', 'hat.wav'], ['Pack3', 'hat.wav']],
  ];
  copies.forEach((group, g) => {
    for (const parts of group) writeWavFile(at(...parts), { seconds: 0.2, freq: 100 * (g + 1) });
  });
  writeWavFile(at('Pack1', 'unique.wav'), { seconds: 0.3, freq: 700 });
  host = await startTolvyOnData(dir);
  browser = await launchBrowser();
  await browser.context.addInitScript(recordToasts);
  ({ page } = await openPage(browser, host));
  await page.setViewportSize({ width: 1440, height: 760 });
  await addFolderAndScan(page, samples, 8);
  // Markup on copies that will go: it must reach the copies that stay.
  const hat3 = await fileAt(at('Pack3', 'hat.wav'));
  const kick1 = await fileAt(at('Pack1', 'kick.wav'));
  assert.ok((await invokeInPage(page, 'add_tags_to_files', { ids: [hat3.id], names: ['bright', 'vintage'] })).ok);
  assert.ok((await invokeInPage(page, 'update_comment', { id: hat3.id, comment: 'the good hat' })).ok);
  assert.ok((await invokeInPage(page, 'toggle_favorite', { id: kick1.id })).ok);
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('the search lists every copy in groups and says what it found once', async () => {
  await clearToasts(page);
  await page.click('[data-view="duplicates"]');
  await until(async () => (await listedRows(page)) === 7, 'seven copies');
  await until(async () => (await toasts(page)).length > 0, 'the summary message');
  assert.deepEqual(await toasts(page), ['success: Found 7 files in 3 groups.']);
  assert.equal(await summary(), '7 files in 3 groups');
  assert.equal(await page.locator('.file-list').getAttribute('data-duplicates'), 'true');
  // Headers other than Folder do not sort here.
  await page.click('.head-cell[data-col="name"]');
  assert.equal(await page.locator('.head-cell[data-col="name"] .arrow').count(), 0);
  for (const theme of ['dark', 'light']) {
    await setTheme(page, theme);
    await shot(page, `duplicates-${theme}`);
  }
  await setTheme(page, 'dark');
});

test('filters keep whole groups and offer only what the other filters leave', async () => {
  await page.selectOption('select[data-control="dup-level"]', 'yellow');
  await until(async () => (await listedRows(page)) === 3, 'the renamed group');
  assert.equal(await summary(), '3 files in 1 of 3 groups');
  const sizes = await page.locator('select[data-control="dup-size"] option').allTextContents();
  assert.deepEqual(sizes, ['All', '3 files']);
  await page.selectOption('select[data-control="dup-level"]', 'all');
  await page.selectOption('select[data-control="dup-folder"]', at('Pack3'));
  await until(async () => (await listedRows(page)) === 5, 'the groups with a copy in Pack3');
  assert.equal(await rowOf(at('Pack1', 'snare.wav')).count(), 1, 'a group is kept with all its copies');
});

test('checks: a whole folder, a Shift range, and by hand; a group that loses every copy is named', async () => {
  await page.click('[data-action="check-folder"]');
  await until(async () => (await page.locator('[data-control="dup-checked"]').textContent()).trim() === '2 checked', 'two checks');
  await page.selectOption('select[data-control="dup-folder"]', '');
  await until(async () => (await listedRows(page)) === 7, 'every copy again');
  const k1 = rowOf(at('Pack1', 'kick.wav'));
  const k2 = rowOf(at('Pack2', 'kick.wav'));
  await k1.locator('.check-col').click();
  await k2.locator('.check-col').click({ modifiers: ['Shift'] });
  await until(async () => (await page.locator('[data-control="dup-checked"]').textContent()).trim() === '4 checked', 'the range');
  assert.equal((await page.locator('[data-control="dup-orphans"]').textContent()).trim(), '1 group loses every copy');
  await k2.locator('.check-col').click();
  await until(async () => (await page.locator('[data-control="dup-checked"]').textContent()).trim() === '3 checked', 'one unchecked');
  assert.equal(await page.locator('[data-control="dup-orphans"]').count(), 0);
  assert.equal(await k1.locator('[role="checkbox"]').getAttribute('aria-checked'), 'true');
  assert.equal(await k2.locator('[role="checkbox"]').getAttribute('aria-checked'), 'false');
  // Checking does not select.
  assert.equal(await page.locator('.file-row.selected').count(), 0);
});

test('removal from the library carries tags, comment and favourite to the copies that stay', async () => {
  await clearToasts(page);
  let question = '';
  page.once('dialog', (d) => {
    question = d.message();
    d.accept();
  });
  await page.click('[data-action="dup-remove-library"]');
  await until(async () => (await listedRows(page)) === 2, 'the two snares left');
  assert.match(question, /Remove 3 file\(s\) from the library\?/);
  assert.match(question, /move to the copies you keep/);
  const hat2 = await fileAt(at('Pack2', 'hat.wav'));
  const kick2 = await fileAt(at('Pack2', 'kick.wav'));
  assert.equal(hat2.comment, 'the good hat');
  const tags = (await invokeInPage(page, 'get_tags')).value.filter((t) => hat2.tags.includes(t.id)).map((t) => t.name);
  assert.deepEqual(tags.sort(), ['bright', 'vintage']);
  assert.equal(kick2.isFavorite, true);
  assert.equal(await fileAt(at('Pack3', 'hat.wav')), undefined);
  assert.ok(existsSync(at('Pack3', 'hat.wav')), 'removal from the library leaves the file on disk');
  // A removal runs the search again without a second summary.
  await page.waitForTimeout(300);
  assert.ok(!(await toasts(page)).some((t) => t.startsWith('success: Found')), (await toasts(page)).join('; '));
  assert.equal(await page.locator('[data-control="dup-checked"]').count(), 0);
});

test('Move to Trash removes the checked copy to the Trash', async () => {
  await rowOf(at('Pack2', 'snare 2.wav')).locator('.check-col').click();
  page.once('dialog', (d) => d.accept());
  await page.click('[data-action="dup-trash"]');
  await until(async () => (await listedRows(page)) === 0, 'no duplicates left');
  await until(async () => (await summary()) === 'No duplicates found', 'the empty summary');
  assert.equal(existsSync(at('Pack2', 'snare 2.wav')), false);
  assert.ok(readdirSync(join(dir, 'data', 'Trash', 'files')).some((n) => n.startsWith('snare 2')));
  // Leaving and entering again searches anew and says so.
  await clearToasts(page);
  await page.click('[data-view="all"]');
  await until(async () => (await listedRows(page)) > 0, 'the whole list');
  await page.click('[data-view="duplicates"]');
  await until(async () => (await toasts(page)).includes('success: No duplicates found.'), 'the new summary');
});
