// The toolbar in headless Chromium against `tolvy --serve` with a generated
// library: the name search narrows the listed rows and its counter, a quoted
// name matches exactly with or without ".wav", every pill filters and "All"
// clears it, tags filter with Any and All, and "Reset all" clears them all.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launchBrowser, openPage, startTolvy, invokeInPage, writeWavFormat } from './support.mjs';

let host;
let browser;
let page;
let pageErrors;
let library; // every file as the core lists it

const SAMPLES = [
  ['Drums/Kick 01.wav', { seconds: 0.4 }],
  ['Drums/Kick 01 b.wav', { seconds: 0.6 }],
  ['Drums/Snare Tight.wav', { seconds: 2, rate: 48000, channels: 2, bits: 24 }],
  ['Drums/Closed Hat.wav', { seconds: 0.2 }],
  ['Loops/Groove 120bpm.wav', { seconds: 4, rate: 48000, channels: 2, bits: 24 }],
  ['Loops/Pad Long 90bpm.wav', { seconds: 12, channels: 2 }],
  ['Loops/Vox 100% dry.wav', { seconds: 1.5, rate: 48000 }],
];

async function call(cmd, args = {}) {
  const r = await invokeInPage(page, cmd, args);
  assert.ok(r.ok, `${cmd} failed: ${r.error}`);
  return r.value;
}

// The files store's rows, read from the page's own store.
const storeRows = () =>
  page.evaluate(() =>
    document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('files').files.map((f) => ({ ...f })),
  );
const names = (rows) => rows.map((f) => f.name).sort();

async function rowsBecome(expected, what) {
  const want = [...expected].sort();
  const end = Date.now() + 5000;
  let got;
  for (;;) {
    got = names(await storeRows());
    if (JSON.stringify(got) === JSON.stringify(want)) return;
    if (Date.now() > end) assert.deepEqual(got, want, what);
    await page.waitForTimeout(50);
  }
}
const allNames = () => library.map((f) => f.name);
const namesWhere = (keep) => library.filter(keep).map((f) => f.name);

async function typeSearch(text) {
  const field = page.locator('[data-region="toolbar"] [data-control="search"]');
  await field.fill('');
  if (text !== '') await field.pressSequentially(text);
}

before(async () => {
  host = await startTolvy();
  browser = await launchBrowser();
  ({ page, errors: pageErrors } = await openPage(browser, host));
  await page.setViewportSize({ width: 1440, height: 800 });
  const root = join(host.dir, 'samples');
  for (const [name, format] of SAMPLES) writeWavFormat(join(root, name), format);
  page.once('dialog', (d) => d.accept(root));
  await page.click('[data-action="add-folder"]');
  await page.waitForFunction(
    (n) => document.querySelector('[data-region="filelist"]')?.getAttribute('data-rows') === String(n),
    SAMPLES.length,
    { timeout: 30_000 },
  );
  library = await call('get_files', { filters: {} });
  assert.equal(library.length, SAMPLES.length);
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

test('typing a search narrows the rows and the counter, clearing brings them back', async () => {
  await typeSearch('kick');
  await rowsBecome(['Kick 01.wav', 'Kick 01 b.wav'], 'the word kick');
  assert.equal(await page.textContent('[data-control="search-count"]'), '2 results');
  assert.equal(await page.getAttribute('[data-region="filelist"]', 'data-rows'), '2');
  // Any one word keeps a file; "%" is a plain character.
  await typeSearch('hat 100%');
  await rowsBecome(['Closed Hat.wav', 'Vox 100% dry.wav'], 'either word');
  await page.click('[data-region="toolbar"] button[title="Clear search"]');
  await rowsBecome(allNames(), 'the cleared search');
  assert.equal(await page.locator('[data-control="search-count"]').count(), 0);
});

test('a quoted name matches only that file, with or without ".wav"', async () => {
  for (const text of ['"Kick 01"', '"kick 01.WAV"', '  "Kick 01.wav"  ']) {
    await typeSearch(text);
    await rowsBecome(['Kick 01.wav'], text);
    assert.equal(await page.textContent('[data-control="search-count"]'), '1 results');
  }
  await typeSearch('');
  await rowsBecome(allNames(), 'no search');
});

const pill = (label) => `[data-region="toolbar"] select[aria-label="${label}"]`;

test('each drop-down pill filters the list and "All" clears it', async () => {
  const cases = [
    ['Duration filter', 'lt1', (f) => f.duration < 1, 'all'],
    ['Duration filter', '1-3', (f) => f.duration >= 1 && f.duration < 3, 'all'],
    ['Duration filter', '10-30', (f) => f.duration >= 10 && f.duration < 30, 'all'],
    ['File size filter', 'lt100k', (f) => f.fileSize < 102400, 'all'],
    ['File size filter', '1m-10m', (f) => f.fileSize >= 1048576 && f.fileSize < 10485760, 'all'],
    ['Channels filter', '2', (f) => f.channels === 2, ''],
    ['Channels filter', '1', (f) => f.channels === 1, ''],
    ['Bit depth filter', '24', (f) => f.bitDepth === 24, ''],
    ['Sample rate filter', '48000', (f) => f.sampleRate === 48000, ''],
  ];
  const categories = [...new Set(library.map((f) => f.category))];
  for (const code of categories) cases.push(['Category filter', code, (f) => f.category === code, '']);
  for (const [label, value, keep, all] of cases) {
    const offered = await page.$$eval(`${pill(label)} option`, (os) => os.map((o) => o.value));
    assert.ok(offered.includes(value), `${label} offers ${value} (offered ${offered})`);
    await page.selectOption(pill(label), value);
    const expected = namesWhere(keep);
    assert.ok(expected.length > 0 && expected.length < library.length, `${label} ${value} must narrow`);
    await rowsBecome(expected, `${label} = ${value}`);
    await page.selectOption(pill(label), all);
    await rowsBecome(allNames(), `${label} back to All`);
  }
});

test('the length pill offers only lengths that occur, and a custom range filters', async () => {
  const offered = await page.$$eval(`${pill('Duration filter')} option`, (os) => os.map((o) => o.textContent));
  assert.deepEqual(offered, ['All', '< 1s', '1–3s', '3–10s', '10–30s', 'Custom…']);
  await page.selectOption(pill('Duration filter'), 'custom');
  await page.fill('input[placeholder="from, s"]', '3');
  await page.fill('input[placeholder="to, s"]', '3');
  await page.click('.filter-bar-custom button');
  assert.equal(await page.locator('.filter-bar-custom .invalid').count(), 2, 'equal bounds are refused');
  await page.fill('input[placeholder="from, s"]', '1.5');
  assert.equal(await page.locator('.filter-bar-custom .invalid').count(), 0, 'typing clears the mark');
  await page.fill('input[placeholder="to, s"]', '5');
  await page.click('.filter-bar-custom button');
  await rowsBecome(namesWhere((f) => f.duration >= 1.5 && f.duration < 5), 'custom 1.5 to 5 s');
  await page.selectOption(pill('Duration filter'), 'all');
  await rowsBecome(allNames(), 'length back to All');
});

test('the tempo pill filters by an exact tempo and by a range', async () => {
  const tempos = [...new Set(library.map((f) => f.bpm).filter((b) => b !== null))].sort((a, b) => a - b);
  assert.ok(tempos.length >= 2, `the library has tempos: ${tempos}`);
  await page.click('[data-control="bpm-pill"]');
  await page.click(`[data-panel="bpm"] [data-value="${tempos[0]}"]`);
  await rowsBecome(namesWhere((f) => f.bpm === tempos[0]), `tempo ${tempos[0]}`);
  assert.equal(await page.textContent('[data-control="bpm-pill"] .filter-pill-value'), String(tempos[0]));
  await page.click('[data-panel="bpm"] [data-value="custom"]');
  await page.fill('[aria-label="Minimum tempo"]', String(tempos[1]));
  await page.fill('[aria-label="Maximum tempo"]', String(tempos[1]));
  await page.press('[aria-label="Maximum tempo"]', 'Enter');
  await rowsBecome(namesWhere((f) => f.bpm === tempos[1]), 'a range of one tempo');
  await page.click('[data-panel="bpm"] [data-value="all"]');
  await rowsBecome(allNames(), 'tempo back to All');
  await page.keyboard.press('Escape');
});

test('a narrowing window folds the panel switches, then the search, which commits when its menu closes', async () => {
  const level = () => page.getAttribute('[data-region="toolbar"]', 'data-overflow');
  const levels = [];
  for (const width of [1440, 1240, 960]) {
    await page.setViewportSize({ width, height: 800 });
    await page.waitForTimeout(300);
    levels.push(Number(await level()));
  }
  assert.equal(levels[0], 0);
  assert.equal(levels[2], 2, `levels while narrowing: ${levels}`);
  assert.ok(levels[1] >= levels[0] && levels[1] <= levels[2], `levels while narrowing: ${levels}`);
  assert.equal(await page.locator('[data-region="toolbar"] [data-control="search"]').count(), 0);
  await page.click('[data-control="panel-menu"]');
  const field = page.locator('[data-panel="panel-menu"] [data-control="search"]');
  assert.ok(await field.evaluate((el) => el === document.activeElement), 'the menu focuses its search field');
  await field.pressSequentially('snare');
  await page.keyboard.press('Escape');
  // Closing the menu took the field away: the text applies at once, not after the pause.
  const search = await page.evaluate(
    () => document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('files').filters.search,
  );
  assert.equal(search, 'snare');
  await rowsBecome(['Snare Tight.wav'], 'the search typed in the menu');
  await page.setViewportSize({ width: 1440, height: 800 });
  await page.waitForFunction(() => document.querySelector('[data-region="toolbar"]').dataset.overflow === '0');
  assert.equal(await page.inputValue('[data-region="toolbar"] [data-control="search"]'), 'snare');
  await typeSearch('');
  await rowsBecome(allNames(), 'no search');
});

test('tags filter with Any and All, the mode is remembered, and "Reset all" clears every pill', async () => {
  const id = (name) => library.find((f) => f.name === name).id;
  await call('add_tags_to_files', { ids: [id('Kick 01.wav'), id('Snare Tight.wav')], names: ['drums'] });
  await call('add_tags_to_files', { ids: [id('Snare Tight.wav'), id('Groove 120bpm.wav')], names: ['tight'] });
  // The options follow the library after a change the page made; this one came from outside.
  await page.reload();
  await page.waitForFunction(() => document.querySelector('[data-control="tag-pill"]')?.disabled === false);
  await page.click('[data-control="tag-pill"]');
  assert.deepEqual(
    await page.$$eval('[data-panel="tags"] [data-tag]', (bs) => bs.map((b) => b.dataset.tag)),
    ['drums', 'tight'],
  );
  await page.click('[data-panel="tags"] [data-tag="drums"]');
  await rowsBecome(['Kick 01.wav', 'Snare Tight.wav'], 'tag drums');
  await page.click('[data-panel="tags"] [data-tag="tight"]');
  await page.keyboard.press('Escape');
  await rowsBecome(['Kick 01.wav', 'Snare Tight.wav', 'Groove 120bpm.wav'], 'any of drums, tight');
  await page.click('.tag-mode [data-mode="all"]');
  await rowsBecome(['Snare Tight.wav'], 'all of drums, tight');
  assert.equal(await page.evaluate(() => localStorage.getItem('tolvy_tag_mode')), 'all');

  await page.selectOption(pill('Channels filter'), '2');
  await rowsBecome(['Snare Tight.wav'], 'tags and channels together');
  assert.equal(await page.textContent('[data-control="filter-reset"] .filter-badge'), '2');
  await page.click('[data-control="filter-reset"]');
  await rowsBecome(allNames(), 'after Reset all');
  assert.ok(await page.isDisabled('[data-control="filter-reset"]'));
  assert.ok(await page.isDisabled('.tag-mode [data-mode="any"]'), 'the mode switch waits for a tag');

  await page.reload();
  await page.waitForSelector('.tag-mode');
  assert.equal(await page.getAttribute('.tag-mode [data-mode="all"]', 'aria-pressed'), 'true', 'the mode survives a reload');
  assert.deepEqual(pageErrors, []);
});
