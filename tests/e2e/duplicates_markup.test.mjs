// Markup carried over by a duplicates removal, seen from the file on screen,
// in headless Chromium against `tolvy --serve` (real core, generated copies):
// the kept copy the inspector shows takes the favourite, comment and tags of
// the removed copy at once, whether the duplicates view still lists it or
// not; back in All the list and the inspector agree, and typing in the
// comment box adds to the moved comment instead of saving over it.
// Screenshots of the inspector and the list, both themes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openPage, startTolvyOnData, invokeInPage, writeWavFile } from './support.mjs';
import { addFolderAndScan, copyRow as copyRowIn, libraryFileAt, listedRows, rowNamed, setTheme, shot, until } from './pagelib.mjs';

let dir;
let samples;
let host;
let browser;
let page;
const at = (...parts) => join(samples, ...parts);

const copyRow = (path) => copyRowIn(page, path);
const fileAt = (path) => libraryFileAt(page, path);

/** What the inspector shows of the active file's markup. */
async function inspector() {
  const favorite = page.locator('[data-action="inspector-favorite"]');
  return {
    name: (await page.locator('[data-part="inspector-name"]').textContent()).trim(),
    favorite: (await favorite.getAttribute('aria-pressed')) === 'true',
    favoriteText: (await favorite.textContent()).trim(),
    comment: await page.locator('[data-control="inspector-comment"]').inputValue(),
    tags: (await page.locator('[data-control="inspector-tags"] .inspector-tags-label').allTextContents()).sort(),
  };
}

/** Removes the checked copies from the library, moving their markup (the switch's default). */
async function removeChecked(rowsAfter) {
  page.once('dialog', (d) => d.accept());
  await page.click('[data-action="dup-remove-library"]');
  await until(async () => (await listedRows(page)) === rowsAfter, `${rowsAfter} copies left`);
}

async function shots(name) {
  for (const theme of ['dark', 'light']) {
    await setTheme(page, theme);
    await shot(page, `${name}-${theme}`);
  }
  await setTheme(page, 'dark');
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tolvy-e2e-dupmarkup-'));
  samples = join(dir, 'Samples');
  const groups = [
    [['Pack1', 'kick.wav'], ['Pack2', 'kick.wav']],
    [['Pack1', 'snare.wav'], ['Pack2', 'snare 2.wav'], ['Pack3', 'snare old.wav']],
  ];
  groups.forEach((group, g) => {
    for (const parts of group) writeWavFile(at(...parts), { seconds: 0.2, freq: 150 * (g + 1) });
  });
  writeWavFile(at('Pack1', 'unique.wav'), { seconds: 0.3, freq: 700 });
  host = await startTolvyOnData(dir);
  browser = await launchBrowser();
  ({ page } = await openPage(browser, host));
  await page.setViewportSize({ width: 1440, height: 800 });
  await addFolderAndScan(page, samples, 6);
  // Markup on the copies that will go.
  const kick1 = await fileAt(at('Pack1', 'kick.wav'));
  const snare1 = await fileAt(at('Pack1', 'snare.wav'));
  for (const [file, comment, names] of [[kick1, 'punchy low end', ['warm', '808']], [snare1, 'crisp', ['bright']]]) {
    assert.ok((await invokeInPage(page, 'add_tags_to_files', { ids: [file.id], names })).ok);
    assert.ok((await invokeInPage(page, 'update_comment', { id: file.id, comment })).ok);
    assert.ok((await invokeInPage(page, 'toggle_favorite', { id: file.id })).ok);
  }
  // The page starts again over that library, as a user coming back would.
  await page.reload();
  await until(async () => (await listedRows(page)) === 6, 'the library listed');
  if ((await page.locator('[data-region="inspector"]').getAttribute('aria-hidden')) === 'true') {
    await page.click('[data-action="toggle-inspector"]');
  }
  await page.waitForFunction(() => document.querySelector('[data-region="inspector"]').getBoundingClientRect().width === 304);
  await page.click('[data-view="duplicates"]');
  await until(async () => (await listedRows(page)) === 5, 'five copies');
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('a kept copy that leaves the duplicates view shows the markup moved to it', async () => {
  await copyRow(at('Pack2', 'kick.wav')).locator('.name-col').click();
  await until(async () => (await inspector()).name === 'kick.wav', 'the kept kick on screen');
  assert.deepEqual(await inspector(), { name: 'kick.wav', favorite: false, favoriteText: 'Favorite', comment: '', tags: [] });
  await copyRow(at('Pack1', 'kick.wav')).locator('.check-col').click();
  await removeChecked(3);
  // Its group lost its other copy: the view no longer lists it, the inspector keeps it.
  assert.equal(await copyRow(at('Pack2', 'kick.wav')).count(), 0);
  await until(async () => (await inspector()).favorite, 'the favourite moved');
  assert.deepEqual(await inspector(), {
    name: 'kick.wav', favorite: true, favoriteText: 'Favorited', comment: 'punchy low end', tags: ['808', 'warm'],
  });
  const kept = await fileAt(at('Pack2', 'kick.wav'));
  assert.equal(kept.comment, 'punchy low end');
  assert.equal(kept.isFavorite, true);
  await shots('dupmarkup-unlisted');
});

test('a kept copy still listed shows the markup moved to it in the inspector and its row', async () => {
  await copyRow(at('Pack2', 'snare 2.wav')).locator('.name-col').click();
  await until(async () => (await inspector()).name === 'snare 2.wav', 'the kept snare on screen');
  await copyRow(at('Pack1', 'snare.wav')).locator('.check-col').click();
  await removeChecked(2);
  await until(async () => (await inspector()).comment === 'crisp', 'the comment moved');
  assert.deepEqual(await inspector(), {
    name: 'snare 2.wav', favorite: true, favoriteText: 'Favorited', comment: 'crisp', tags: ['bright'],
  });
  // The other kept copy of the group took the same markup.
  const other = await fileAt(at('Pack3', 'snare old.wav'));
  assert.equal(other.comment, 'crisp');
  await shots('dupmarkup-listed');
});

test('back in All the list and the inspector agree, and typing adds to the moved comment', async () => {
  await page.click('[data-view="all"]');
  await until(async () => (await listedRows(page)) === 4, 'the four files left');
  for (const [name, comment] of [['kick', 'punchy low end'], ['snare 2', 'crisp'], ['snare old', 'crisp']]) {
    const row = rowNamed(page, name);
    assert.equal((await row.locator('.comment-col').textContent()).trim(), comment, name);
    assert.equal(await row.locator('[data-cell="favorite"]').evaluate((b) => b.classList.contains('lit')), true, name);
  }
  assert.equal((await inspector()).comment, 'crisp');
  const box = page.locator('[data-control="inspector-comment"]');
  await box.click();
  await page.keyboard.press('End');
  await page.keyboard.type(' and short');
  await until(async () => (await fileAt(at('Pack2', 'snare 2.wav'))).comment === 'crisp and short', 'the comment saved as typed');
  await until(
    async () => (await rowNamed(page, 'snare 2').locator('.comment-col').textContent()).trim() === 'crisp and short',
    'the row shows the saved comment',
  );
  assert.equal(await box.inputValue(), 'crisp and short');
  // Another file, then back: the box shows what the library holds.
  await rowNamed(page, 'kick').locator('.name-col').click();
  await until(async () => (await inspector()).comment === 'punchy low end', 'the kick on screen');
  await rowNamed(page, 'snare 2').locator('.name-col').click();
  await until(async () => (await inspector()).comment === 'crisp and short', 'the snare again');
  await shots('dupmarkup-all');
});
