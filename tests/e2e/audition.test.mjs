// Audition in headless Chromium against `tolvy --serve` (real core, generated
// WAV files): with autoplay on, the arrow key plays the next file, fetched
// once; the clock goes straight to 0 of the new length and never shows the
// previous file's position; a file whose header is sound but whose data is
// cut short stops and reports "Could not load {name}"; a file whose bytes
// were fetched ahead and which then went from disk or lost its header ends
// as the checks say, though its sound may have started; the emptied player
// draws nothing; the arrow key pressed eight times a second over files of
// several lengths, rates and channel counts lands on the last file and plays it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startTolvyOnData, writeWavFile, writeWavFormat } from './support.mjs';
import { clearToasts, lastMedia, openPlayerPage, playerState as playerStateOf, rowNamed, toasts, until } from './pagelib.mjs';

let dir;
let samples;
let host;
let browser;
let page;

const media = () => lastMedia(page);
const playerState = () => playerStateOf(page);
const clock = () => page.locator('[data-control="player-time"]').textContent().then((t) => t.trim());
// Lit pixels on the waveform's canvases (inside the library's shadow root).
const drawnPixels = () =>
  page.evaluate(() => {
    const host = document.querySelector('.waveform-player__surface > div');
    let lit = 0;
    for (const c of host?.shadowRoot?.querySelectorAll('canvas') ?? []) {
      if (!c.width || !c.height) continue;
      const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      for (let i = 3; i < data.length; i += 4) if (data[i] > 0) lit++;
    }
    return lit;
  });
const surfaceVisibility = () =>
  page.evaluate(() => getComputedStyle(document.querySelector('.waveform-player__surface')).visibility);

// Walked with the arrow key at a musician's pace: one-shots and loops, each
// of its own length, at 44.1, 48 and 96 kHz, mono and stereo, 16 and 24 bit.
const PACED = [0.3, 2.5, 0.6, 4, 0.2, 7, 0.9, 3, 0.45, 5.5, 8].map((seconds, i) => ({
  seconds,
  rate: [44100, 48000, 96000][i % 3],
  channels: 1 + (i % 2),
  bits: i % 4 < 2 ? 16 : 24,
}));
const pacedName = (i) => `u_${String(i).padStart(2, '0')}`;
const PACE_MS = 125;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tolvy-e2e-audition-'));
  samples = join(dir, 'Samples');
  writeWavFile(join(samples, 'a_shot.wav'), { seconds: 1, freq: 220 });
  writeWavFormat(join(samples, 'b_loop.wav'), { seconds: 6, rate: 48000, channels: 2, bits: 24 });
  writeWavFile(join(samples, 'c_shot.wav'), { seconds: 1, freq: 440 });
  writeWavFormat(join(samples, 'd_cut.wav'), { seconds: 6, rate: 48000, channels: 2, bits: 24 });
  writeWavFile(join(samples, 'e_gone.wav'), { seconds: 0.3, freq: 550 });
  // Pairs for the bytes fetched ahead: the first of each is played, the
  // second is fetched beside it and then changed on disk.
  for (const name of ['p_before', 'q_broken', 'r_before', 's_gone']) writeWavFile(join(samples, `${name}.wav`), { seconds: 1, freq: 330 });
  for (const [i, f] of PACED.entries()) writeWavFormat(join(samples, `${pacedName(i)}.wav`), f);
  host = await startTolvyOnData(dir);
  browser = await launchBrowser();
  page = await openPlayerPage(browser, host, samples, 9 + PACED.length, 'a_shot');
  // Play on select, switched on in the settings popover.
  await page.click('[data-action="settings"]');
  await page.click('.settings-row:has([data-control="setting-autoplay"]) span');
  await until(() => page.locator('[data-control="setting-autoplay"]').isChecked(), 'autoplay on');
  await page.keyboard.press('Escape');
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('the arrow key plays the next file at once, fetched once, its clock from 0 of its own length', async () => {
  // Counted from before the first file plays: the next one may be fetched
  // while it does. Whole-file downloads only: a kept file's first 64 bytes
  // are asked again to see it is unchanged on disk.
  const fetched = [];
  page.on('request', (r) => r.headers().range === undefined && fetched.push(decodeURIComponent(r.url())));
  await rowNamed(page, 'a_shot').click();
  await until(async () => ((await media())?.time ?? 0) > 0.3 && (await playerState()).playing === 'true', 'the first file to play on select', 20000);
  // Every text the clock shows from the key press on.
  await page.evaluate(() => {
    const el = document.querySelector('[data-control="player-time"]');
    window.__clock = [];
    let pressed = false;
    document.addEventListener('keydown', () => (pressed = true), { capture: true, once: true });
    new MutationObserver(() => pressed && window.__clock.push(el.textContent.trim())).observe(el, { subtree: true, childList: true, characterData: true });
  });
  await page.keyboard.press('ArrowDown');
  await until(async () => {
    const m = await media();
    return m && m.time > 0.2 && (await playerState()).playing === 'true';
  }, 'the next file to play', 20000);
  assert.equal((await page.locator('.file-row.selected .name-col').textContent()).trim(), 'b_loop');
  const shown = await page.evaluate(() => window.__clock);
  assert.equal(shown[0], '00:00.00 / 00:06.00', shown.join(' | '));
  let last = -1;
  for (const text of shown) {
    const m = /^(\d\d):(\d\d)\.(\d\d) \/ 00:06\.00$/.exec(text);
    assert.ok(m, `a clock of another length: ${shown.join(' | ')}`);
    const t = Number(m[1]) * 60 + Number(m[2]) + Number(m[3]) / 100;
    assert.ok(t >= last, `the clock went back: ${shown.join(' | ')}`);
    last = t;
  }
  // One download of the file: the media element plays the fetched bytes.
  const asset = fetched.filter((u) => u.endsWith(join(samples, 'b_loop.wav')));
  assert.equal(asset.length, 1, fetched.join('\n'));
  assert.match((await media()).src, /^blob:/);
  await until(async () => (await surfaceVisibility()) === 'visible', 'the waveform drawn');
  await page.click('[data-control="play"]');
  await until(async () => (await playerState()).playing === 'false', 'paused');
});

test('a file whose data is cut short stops and reports "Could not load {name}", keeping its row', async () => {
  // Scanned whole, then cut: its header still promises 6 s.
  const path = join(samples, 'd_cut.wav');
  const whole = readFileSync(path);
  writeFileSync(path, whole.subarray(0, 44 + 48000 * 6));
  await rowNamed(page, 'c_shot').click();
  await until(async () => (await playerState()).playing === 'true', 'the third file to play', 20000);
  await clearToasts(page);
  await page.keyboard.press('ArrowDown');
  await until(async () => (await toasts(page)).includes('error: Could not load d_cut.wav'), 'the message', 20000);
  await until(async () => (await playerState()).unavailable === 'true', 'the file unavailable');
  const before = await media();
  await page.waitForTimeout(400);
  const later = await media();
  assert.equal(later.paused, true);
  assert.ok(later.time <= before.time + 0.01, `still playing: ${before.time} → ${later.time}`);
  assert.equal((await playerState()).playing, 'false');
  assert.equal(await clock(), '—');
  assert.equal(await page.locator('[data-control="play"]').isDisabled(), true);
  assert.equal(await rowNamed(page, 'd_cut').count(), 1);
  assert.equal(await surfaceVisibility(), 'hidden');
});

test('the selected file is drawn in the waveform panel', async () => {
  await rowNamed(page, 'c_shot').click();
  await until(async () => (await surfaceVisibility()) === 'visible', 'the waveform shown');
  await until(async () => (await drawnPixels()) > 1000, 'the waveform drawn on its canvas');
});

test('the emptied player draws no line and no play-head', async () => {
  await rowNamed(page, 'a_shot').click();
  await until(async () => (await surfaceVisibility()) === 'visible', 'the waveform drawn');
  rmSync(join(samples, 'e_gone.wav'));
  await rowNamed(page, 'e_gone').click();
  await until(async () => (await rowNamed(page, 'e_gone').count()) === 0, 'the row to leave the list');
  await until(async () => (await clock()) === '—', 'the empty clock');
  assert.equal(await surfaceVisibility(), 'hidden');
});

for (const [what, before, changed, change, message, rowStays] of [
  ['removed', 'r_before', 's_gone', (path) => rmSync(path), 'error: File not found: s_gone.wav', false],
  ['given a broken header', 'p_before', 'q_broken', (path) => writeFileSync(path, Buffer.concat([Buffer.from('JUNKJUNKJUNK'), readFileSync(path).subarray(12)])), 'error: Could not load q_broken.wav', true],
]) {
  test(`a file fetched ahead and then ${what} stops, reports and ends unavailable`, async () => {
    const path = join(samples, `${changed}.wav`);
    const finished = [];
    // Whole-file downloads only (a kept file's first bytes are asked again
    // to see it is unchanged).
    const onFinished = (r) => r.headers().range === undefined && finished.push(decodeURIComponent(r.url()));
    page.on('requestfinished', onFinished);
    try {
      await rowNamed(page, before).click();
      await until(async () => (await playerState()).playing === 'true', `${before} to play`, 20000);
      await until(async () => finished.some((u) => u.endsWith(path)), `${changed} fetched ahead`, 20000);
      change(path);
      await clearToasts(page);
      const asked = finished.length;
      await page.keyboard.press('ArrowDown');
      await until(async () => (await toasts(page)).includes(message), 'the message', 20000);
      await until(async () => (await clock()) === '—', 'the empty clock');
      // Played from the bytes fetched ahead: no new download of the file.
      assert.equal(finished.slice(asked).filter((u) => u.endsWith(path)).length, 0, finished.join('\n'));
      const state = await media();
      await page.waitForTimeout(300);
      const later = await media();
      assert.equal(later.paused, true);
      assert.ok(later.time <= state.time + 0.01, `still playing: ${state.time} → ${later.time}`);
      assert.equal((await playerState()).playing, 'false');
      assert.equal(await rowNamed(page, changed).count(), rowStays ? 1 : 0);
      if (rowStays) assert.equal((await playerState()).unavailable, 'true');
    } finally {
      page.off('requestfinished', onFinished);
    }
  });
}

test('the arrow key pressed eight times a second lands on the last file and plays it', async () => {
  const last = PACED.length - 1;
  await rowNamed(page, pacedName(0)).click();
  await until(async () => (await playerState()).playing === 'true', 'the first file to play', 20000);
  // Every `playing` of the page's media elements, and every key press, on the page's clock.
  await page.evaluate(() => {
    window.__paced = { keys: [], playing: [] };
    for (const m of window.__media) m.addEventListener('playing', () => window.__paced?.playing.push(performance.now()));
    document.addEventListener('keydown', () => window.__paced?.keys.push(performance.now()), { capture: true });
  });
  const start = Date.now();
  for (let i = 1; i <= last; i++) {
    const due = start + i * PACE_MS;
    if (due > Date.now()) await new Promise((r) => setTimeout(r, due - Date.now()));
    await page.keyboard.press('ArrowDown');
  }
  await until(
    async () => page.evaluate(() => window.__paced.playing.some((t) => t > window.__paced.keys.at(-1))),
    'the last file to start playing',
    20000,
  );
  assert.equal(await page.evaluate(() => window.__paced.keys.length), last);
  // The last file, 8 s long (no other file walked has that length, and long
  // enough to be still playing on a busy machine when it is looked at), is
  // the one shown.
  await until(async () => (await clock()).endsWith('/ 00:08.00'), "the player to show the last file's length", 20000);
  assert.equal((await page.locator('.file-row.selected .name-col').textContent()).trim(), pacedName(last));
  assert.equal(await page.locator('.status-bar-path-text').getAttribute('title'), join(samples, `${pacedName(last)}.wav`));
  assert.equal((await playerState()).playing, 'true');
  // It sounds: the clock of the media element moves on.
  const before = await media();
  await until(async () => (await media()).time > before.time, 'the last file to move on', 5000);
  assert.equal((await media()).paused, false);
  // Not stuck: Space pauses it and starts it again.
  await page.keyboard.press('Space');
  await until(async () => (await playerState()).playing === 'false' && (await media()).paused, 'paused by Space');
  await page.keyboard.press('Space');
  await until(async () => (await playerState()).playing === 'true' && !(await media()).paused, 'playing again by Space');
  await page.keyboard.press('Space');
  await until(async () => (await playerState()).playing === 'false', 'paused');
});
