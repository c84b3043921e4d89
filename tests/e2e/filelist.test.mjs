// The file list in headless Chromium against `tolvy --serve` (real core, a
// generated library of 2,000 WAV files): only the rows in view and the
// overscan are drawn and only they ask for mini waveforms; header clicks
// sort by every column and the order survives a reload; category, tempo and
// favourite edited in place reach the library; rows are selected by click,
// Shift range, Ctrl toggle and the arrow key; a right click moves a file
// to the Trash; the missing view lists a file deleted on disk and clears it;
// a press and move on a row starts no drag in the browser; at 1280 px each
// density keeps its column widths, headers over their cells, and the list
// scrolls sideways to its last column. Screenshots of the
// three densities and compact mode in both themes (TOLVY_SHOTS_DIR).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openPage, startTolvyOnData, invokeInPage, writeWavLibrary, clickRescan } from './support.mjs';
import {
  addFolderAndScan, clearToasts, drawnNames, listedRows, recordToasts, rowNamed, setTheme, shot, toasts, until,
  watchCommand,
} from './pagelib.mjs';

const ROWS = 2000;
const OVERSCAN = 10;
let dir;
let samples;
let host;
let browser;
let page;

async function open() {
  ({ page } = await openPage(browser, host));
  await page.setViewportSize({ width: 1280, height: 760 });
  await page.waitForSelector('[data-region="filelist"]');
}

const library = async () => {
  const answer = await invokeInPage(page, 'get_files', { filters: { sortBy: 'name', sortDir: 'asc' } });
  assert.ok(answer.ok, answer.error);
  return answer.value;
};

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tolvy-e2e-filelist-'));
  samples = join(dir, 'Samples');
  writeWavLibrary(samples, { Kicks: 1000, Loops: 1000 }, { seconds: 0.05 });
  host = await startTolvyOnData(dir);
  browser = await launchBrowser();
  await browser.context.addInitScript(recordToasts);
  await open();
  await addFolderAndScan(page, samples, ROWS);
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('2,000 rows: only the visible rows and the overscan are drawn, and only they ask for waveforms', async () => {
  // Every row ever drawn, from now on, as the page draws it.
  await page.evaluate(() => {
    const ever = new Set();
    window.__drawn = ever;
    const note = () => document.querySelectorAll('.file-row').forEach((r) => ever.add(Number(r.dataset.id)));
    note();
    new MutationObserver(note).observe(document.querySelector('.file-list__body'), { subtree: true, childList: true });
  });
  const peaks = watchCommand(page, 'get_mini_peaks');
  const rowH = 34;
  const drawn = () =>
    page.evaluate(() => ({
      ids: [...document.querySelectorAll('.file-row')].map((r) => Number(r.dataset.id)),
      height: document.querySelector('.file-list__body').clientHeight,
    }));
  const check = async (where) => {
    const { ids, height } = await drawn();
    const visible = Math.ceil(height / rowH) + 1;
    assert.ok(ids.length > 0, `${where}: rows drawn`);
    assert.ok(ids.length <= visible + 2 * OVERSCAN, `${where}: ${ids.length} rows drawn, ${visible} visible`);
    return new Set(ids);
  };
  try {
    const top = await check('top');
    await page.locator('.file-list__body').evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
    await until(async () => (await drawn()).ids.some((id) => !top.has(id)), 'rows further down');
    await until(async () => peaks.length > 0, 'a waveform request for the new rows');
    await check('middle');
    const ever = new Set(await page.evaluate(() => [...window.__drawn]));
    for (const call of peaks) {
      assert.ok(call.ids.length <= 2 * OVERSCAN + 40, `a request of ${call.ids.length} ids`);
      for (const id of call.ids) assert.ok(ever.has(id), `waveform asked for row ${id}, never drawn`);
    }
    // The drawn rows show their waveforms.
    await until(
      () => page.evaluate(() => document.querySelectorAll('.file-row canvas.mini-waveform').length > 0),
      'waveform cells',
    );
  } finally {
    await page.locator('.file-list__body').evaluate((el) => (el.scrollTop = 0));
  }
});

test('a continuous scroll asks for waveforms where it starts and where it rests, not once a frame', async () => {
  const peaks = watchCommand(page, 'get_mini_peaks');
  try {
    await page.locator('.file-list__body').evaluate((el) => (el.scrollTop = 0));
    await page.waitForTimeout(400);
    const before = peaks.length;
    // 150 frames, 90 px each: about 400 rows pass by, new ones every frame.
    const frames = await page.evaluate(async () => {
      const body = document.querySelector('.file-list__body');
      let changes = 0;
      let first = document.querySelector('.file-row')?.dataset.id;
      for (let i = 0; i < 150; i++) {
        await new Promise((r) => requestAnimationFrame(r));
        body.scrollTop += 90;
        const top = [...document.querySelectorAll('.file-row')].reduce((m, r) => Math.min(m, Number(r.dataset.index)), Infinity);
        if (String(top) !== first) changes += 1;
        first = String(top);
      }
      return changes;
    });
    assert.ok(frames > 100, `the drawn rows changed in ${frames} frames`);
    // The rows where the scroll came to rest get their waveforms all the same.
    await until(
      () =>
        page.evaluate(() =>
          [...document.querySelectorAll('.file-row canvas.mini-waveform')].every((c) =>
            c.getContext('2d').getImageData(0, 0, c.width, c.height).data.some((v, i) => i % 4 === 3 && v > 0),
          ),
        ),
      'every row at rest shows its waveform',
    );
    const asked = peaks.length - before;
    // One at the start and one at rest, and one more for each frame that a
    // busy machine held back long enough to look like a rest.
    assert.ok(asked * 5 <= frames, `${asked} waveform requests over ${frames} changes of the drawn rows`);
  } finally {
    await page.locator('.file-list__body').evaluate((el) => (el.scrollTop = 0));
  }
});

test('header clicks sort by each column, and the order survives a reload', async () => {
  const requests = watchCommand(page, 'get_files');
  const headers = [
    ['category', 'category', 'asc'], ['favorite', 'isFavorite', 'desc'], ['name', 'name', 'asc'],
    ['duration', 'duration', 'desc'], ['bpm', 'bpm', 'desc'], ['size', 'fileSize', 'desc'],
    ['channels', 'channels', 'desc'], ['bit', 'bitDepth', 'desc'], ['sampleRate', 'sampleRate', 'desc'],
    ['peak', 'peakAbs', 'desc'], ['rms', 'rmsTotal', 'desc'], ['added', 'dateAdded', 'desc'],
    ['created', 'fileCreatedAt', 'desc'], ['comment', 'comment', 'asc'],
  ];
  for (const [col, key, dir1] of headers) {
    const before = requests.length;
    await page.click(`.head-cell[data-col="${col}"]`);
    await until(() => requests.length > before, `the request of ${col}`);
    const sent = requests[requests.length - 1].filters;
    assert.deepEqual([sent.sortBy, sent.sortDir], [key, dir1], col);
    await until(
      async () => (await page.locator(`.head-cell[data-col="${col}"] .arrow`).textContent().catch(() => '')) === (dir1 === 'asc' ? '↑' : '↓'),
      `the arrow of ${col}`,
    );
  }
  // Name: first ascending, a second click descending; the rows follow.
  await page.click('.head-cell[data-col="name"]');
  await until(async () => (await drawnNames(page))[0] === 'kicks_000', 'names ascending');
  await page.click('.head-cell[data-col="name"]');
  await until(async () => (await drawnNames(page))[0] === 'loops_999', 'names descending');
  await shot(page, 'list-sorted-name-desc');
  await page.reload();
  await page.waitForSelector('.file-row');
  await until(async () => (await drawnNames(page))[0] === 'loops_999', 'names descending after the reload');
  assert.equal(await page.locator('.head-cell[data-col="name"] .arrow').textContent(), '↓');
  await page.click('.head-cell[data-col="name"]');
  await until(async () => (await drawnNames(page))[0] === 'kicks_000', 'names ascending again');
});

test('category, tempo and favourite edited in place reach the library', async () => {
  const row = rowNamed(page, 'kicks_001');
  await row.locator('[data-cell="category"]').click();
  await page.click('[data-panel="category-picker"] [data-value="sd"]');
  await row.locator('[data-cell="bpm"]').dblclick();
  await row.locator('.bpm-cell-field').fill('128,5');
  await row.locator('.bpm-cell-field').press('Enter');
  await row.locator('[data-cell="favorite"]').click();
  await until(async () => {
    const f = (await library()).find((x) => x.name === 'kicks_001.wav');
    return f.category === 'sd' && f.bpm === 128.5 && f.bpmSource === 'manual' && f.isFavorite === true;
  }, 'the edits in the library');
  assert.equal((await row.locator('.star').getAttribute('class')).includes('lit'), true);
  assert.equal((await row.locator('.bpm-cell-text').textContent()).trim(), '128.5');
});

test('rows are selected as a person selects them: a click, a Shift range, a Ctrl toggle, then the arrow key', async () => {
  const selectedNames = () =>
    page.locator('.file-row.selected .name-col').allTextContents().then((ts) => ts.map((t) => t.trim()).sort());
  const shownCount = () => page.locator('[data-region="statusbar"]').textContent();
  await rowNamed(page, 'kicks_010').locator('.name-col').click();
  await rowNamed(page, 'kicks_014').locator('.name-col').click({ modifiers: ['Shift'] });
  await until(async () => (await selectedNames()).length === 5, 'a range of five rows');
  assert.deepEqual(await selectedNames(), ['kicks_010', 'kicks_011', 'kicks_012', 'kicks_013', 'kicks_014']);
  assert.match(await shownCount(), /5\s*files/);
  await rowNamed(page, 'kicks_012').locator('.name-col').click({ modifiers: ['Control'] });
  await until(async () => (await selectedNames()).length === 4, 'one row toggled off');
  assert.deepEqual(await selectedNames(), ['kicks_010', 'kicks_011', 'kicks_013', 'kicks_014']);
  await rowNamed(page, 'kicks_020').locator('.name-col').click();
  await until(async () => (await selectedNames()).join() === 'kicks_020', 'a plain click selecting one row');
  await page.keyboard.press('ArrowDown');
  await until(async () => (await selectedNames()).join() === 'kicks_021', 'the next row after the arrow key');
});

test('right click → Move to Trash, confirmed, moves the file to the Trash and removes its row', async () => {
  await clearToasts(page);
  const row = rowNamed(page, 'kicks_002');
  await row.click({ button: 'right' });
  await page.waitForSelector('[data-panel="file-menu"]');
  page.once('dialog', (d) => d.accept());
  await page.click('[data-panel="file-menu"] [data-action="delete"]');
  await until(async () => (await listedRows(page)) === ROWS - 1, 'the row to leave the list');
  assert.equal(existsSync(join(samples, 'Kicks', 'kicks_002.wav')), false);
  const trash = join(dir, 'data', 'Trash', 'files');
  assert.ok(readdirSync(trash).some((n) => n.startsWith('kicks_002')), `trash holds ${readdirSync(trash)}`);
  assert.ok(!(await library()).some((f) => f.name === 'kicks_002.wav'));
  assert.equal(await rowNamed(page, 'kicks_002').count(), 0);
});

test('the missing view lists a file deleted on disk, and "Remove all from Library" clears it', async () => {
  rmSync(join(samples, 'Kicks', 'kicks_003.wav'));
  await clearToasts(page);
  await clickRescan(page);
  await until(async () => (await toasts(page)).some((t) => /missing|scan/i.test(t)), 'the scan summary', 240000);
  await page.click('[data-view="missing"]');
  await until(async () => (await listedRows(page)) === 1, 'one missing row');
  assert.deepEqual(await drawnNames(page), ['kicks_003']);
  assert.equal((await page.locator('[data-control="missing-summary"]').textContent()).trim(), '1 missing file');
  await shot(page, 'list-missing-view');
  page.once('dialog', (d) => d.accept());
  await page.click('[data-action="remove-all-missing"]');
  await until(async () => (await listedRows(page)) === 0, 'the missing view to empty');
  await page.waitForSelector('[data-empty="nothing"]');
  assert.equal(
    (await page.locator('[data-empty="nothing"]').textContent()).trim(),
    'Nothing is missing — every file is where it should be.',
  );
  assert.ok(!(await library()).some((f) => f.name === 'kicks_003.wav'));
  await page.click('[data-view="all"]');
  await until(async () => (await listedRows(page)) === ROWS - 2, 'the whole list again');
});

test('in the browser a press and a move on a row start no drag and check nothing', async () => {
  const checks = watchCommand(page, 'check_file_exists');
  const drags = watchCommand(page, 'plugin:drag|start_drag');
  const box = await rowNamed(page, 'kicks_004').boundingBox();
  await page.mouse.move(box.x + 200, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + 260, box.y + 80, { steps: 6 });
  await page.mouse.up();
  await page.waitForTimeout(300);
  assert.deepEqual([checks.length, drags.length], [0, 0]);
});

test('at 1280 px every density keeps its columns whole: headers over cells, the last column reachable inside the list', async () => {
  await page.setViewportSize({ width: 1280, height: 760 });
  const edges = () =>
    page.evaluate(() => {
      const body = document.querySelector('.file-list__body');
      const box = body.getBoundingClientRect();
      const span = (el) => {
        const r = el.getBoundingClientRect();
        return [Math.round(r.left), Math.round(r.right)];
      };
      return {
        visibleRight: Math.round(box.left + body.clientWidth),
        heads: [...document.querySelectorAll('.head-cell')].map((h) => [h.dataset.col, ...span(h)]),
        rows: [...document.querySelectorAll('.file-row')].slice(0, 5).map((r) => [...r.children].map(span)),
      };
    });
  try {
    for (const density of ['compact', 'normal', 'large']) {
      await page.click(`[data-density="${density}"]`);
      await until(async () => (await page.locator('.file-list').getAttribute('data-density')) === density, density);
      for (const end of ['left', 'right']) {
        await page.locator('.file-list__body').evaluate((el, e) => (el.scrollLeft = e === 'left' ? 0 : el.scrollWidth), end);
        await until(
          () => page.evaluate(() => document.querySelector('.file-list__header').scrollLeft === document.querySelector('.file-list__body').scrollLeft),
          'the header to follow the list',
        );
        const { visibleRight, heads, rows } = await edges();
        const where = `${density}, scrolled ${end}`;
        assert.equal(heads[heads.length - 1][0], 'comment', where);
        for (const cells of rows) {
          assert.equal(cells.length, heads.length, `${where}: a cell per column`);
          cells.forEach(([left, right], i) =>
            assert.ok(Math.abs(left - heads[i][1]) <= 1 && Math.abs(right - heads[i][2]) <= 1,
              `${where}: the ${heads[i][0]} cell ${left}–${right} under its header ${heads[i][1]}–${heads[i][2]}`));
        }
        // Fixed columns keep their widths instead of being squeezed: the date
        // column its measured width (the locale's longest date in the face).
        const added = heads.find(([id]) => id === 'added');
        const dateWidth = await page.evaluate(() =>
          Number.parseFloat(getComputedStyle(document.querySelector('.file-list')).getPropertyValue('--date-col-w')));
        assert.ok(dateWidth >= 120, `${where}: a measured date width, ${dateWidth}`);
        assert.equal(added[2] - added[1], dateWidth, `${where}: the added column's width`);
        if (end === 'right') {
          const last = heads[heads.length - 1];
          assert.ok(last[2] <= visibleRight, `${where}: the last header ends at ${last[2]}, the list at ${visibleRight}`);
          for (const cells of rows) assert.ok(cells[cells.length - 1][1] <= visibleRight, `${where}: the last cell ends inside`);
        }
      }
    }
  } finally {
    await page.locator('.file-list__body').evaluate((el) => (el.scrollLeft = 0));
    await page.click('[data-density="normal"]');
  }
});

test('screenshots: three densities and compact mode, both themes', async () => {
  await page.click('.file-list__body .file-row >> nth=2');
  for (const theme of ['dark', 'light']) {
    await setTheme(page, theme);
    for (const density of ['compact', 'normal', 'large']) {
      await page.click(`[data-density="${density}"]`);
      await until(
        async () => (await page.locator('.file-list').getAttribute('data-density')) === density,
        `density ${density}`,
      );
      await shot(page, `list-${density}-${theme}`);
    }
    await page.click('[data-action="toggle-compact"]');
    await until(() => page.evaluate(() => document.querySelector('.app')?.dataset.compact === 'true'), 'compact mode');
    await shot(page, `list-compact-mode-${theme}`, 800);
    await page.click('[data-action="toggle-compact"]');
    await until(() => page.evaluate(() => document.querySelector('.app')?.dataset.compact === 'false'), 'normal mode');
  }
  await page.click('[data-density="normal"]');
});
