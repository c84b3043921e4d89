// The waveform player in headless Chromium against `tolvy --serve` (real
// core, generated WAV files played through the loopback host's asset route):
// a selected file loads paused and plays for real (the media element's time
// advances), Loop restarts it, Next and play-through move on and play, the
// panel height survives a reload, and a file gone from disk reports
// "File not found: {name}". Screenshots of the player, both themes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, startTolvyOnData, writeWavFile } from './support.mjs';
import {
  clearToasts, lastMedia, openPlayerPage, playerState as playerStateOf, rowNamed, setTheme, shot, toasts, until,
} from './pagelib.mjs';

let dir;
let samples;
let host;
let browser;
let page;

const media = () => lastMedia(page);
const playerState = () => playerStateOf(page);
const activeName = () =>
  page.evaluate(() => document.querySelector('.file-row.selected .name-col')?.textContent?.trim() ?? null);

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tolvy-e2e-player-'));
  samples = join(dir, 'Samples');
  writeWavFile(join(samples, 'a_tone.wav'), { seconds: 1.2, channels: 2, freq: 220 });
  writeWavFile(join(samples, 'b_tone.wav'), { seconds: 6, freq: 330 });
  writeWavFile(join(samples, 'c_tone.wav'), { seconds: 1.2, freq: 440 });
  writeWavFile(join(samples, 'd_gone.wav'), { seconds: 0.3, freq: 550 });
  host = await startTolvyOnData(dir);
  browser = await launchBrowser();
  page = await openPlayerPage(browser, host, samples, 4, 'a_tone');
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('a selected file loads paused, then plays for real from the asset route', async () => {
  const fetched = [];
  page.on('request', (r) => fetched.push(decodeURIComponent(r.url())));
  await rowNamed(page, 'a_tone').click();
  await until(async () => (await playerState()).ready === 'true', 'the file to be ready');
  assert.equal((await playerState()).playing, 'false');
  assert.equal((await page.locator('[data-control="player-time"]').textContent()).trim(), '00:00.00 / 00:01.20');
  await page.click('[data-control="play"]');
  await until(async () => ((await media())?.time ?? 0) > 0.3, 'the media clock to advance', 20000);
  // The audio came through the host's asset URL of the file, not the command bridge.
  const asset = fetched.find((u) => u.endsWith(join(samples, 'a_tone.wav')));
  assert.ok(asset && /^http:\/\/127\.0\.0\.1:\d+\//.test(asset) && !asset.includes('/ipc/'), fetched.join('\n'));
  assert.equal((await playerState()).playing, 'true');
  await until(async () => (await playerState()).playing === 'false', 'the end of the file', 20000);
});

test('Loop restarts the file at its end and keeps playing', async () => {
  await page.click('[data-control="loop"]');
  await page.click('[data-control="play"]');
  let highest = 0;
  let restarted = false;
  await until(async () => {
    const t = (await media())?.time ?? 0;
    if (t < highest - 0.3) restarted = true;
    highest = Math.max(highest, t);
    return restarted && t > 0.1;
  }, 'a restart from the start', 30000);
  assert.equal((await playerState()).playing, 'true');
  await page.click('[data-control="loop"]');
  await until(async () => (await playerState()).playing === 'false', 'the end without loop', 20000);
});

test('Next plays the next row even with autoplay off; play-through moves on at the end', async () => {
  await page.click('button[title="Next"]');
  await until(async () => (await activeName()) === 'b_tone', 'the second row');
  await until(async () => (await playerState()).playing === 'true', 'the second file to play', 20000);
  await page.click('[data-control="play-through"]');
  await until(async () => (await activeName()) === 'c_tone', 'play-through to the third row', 30000);
  await until(async () => (await playerState()).playing === 'true', 'the third file to play', 20000);
  await shot(page, 'player-playing-dark', 200);
  await setTheme(page, 'light');
  await shot(page, 'player-playing-light', 200);
  await setTheme(page, 'dark');
  await page.click('[data-control="play"]');
  await page.click('[data-control="play-through"]');
});

test('the panel height follows a drag of its top edge, stays within its bounds and survives a reload', async () => {
  const handle = await page.locator('.waveform-player__handle').boundingBox();
  await page.mouse.move(handle.x + 300, handle.y + 2);
  await page.mouse.down();
  await page.mouse.move(handle.x + 300, handle.y - 900, { steps: 5 });
  await page.mouse.up();
  const height = () => page.evaluate(() => document.querySelector('[data-region="player"]').getBoundingClientRect().height);
  await until(async () => Math.round(await height()) === 600, 'the largest height');
  assert.equal(await page.evaluate(() => localStorage.getItem('playerPanelH')), '600');
  await page.evaluate(() => localStorage.setItem('playerPanelH', 'NaN px'));
  await page.reload();
  await page.waitForSelector('.waveform-player__handle');
  await until(async () => Math.round(await height()) === 232, 'the default height for a damaged value');
  await page.locator('.waveform-player__handle').dblclick();
  assert.equal(await page.evaluate(() => localStorage.getItem('playerPanelH')), '232');
});

test('a file gone from disk shows "File not found: {name}" and leaves the list', async () => {
  await page.waitForSelector('.file-row');
  rmSync(join(samples, 'd_gone.wav'));
  await clearToasts(page);
  await rowNamed(page, 'd_gone').click();
  await until(async () => (await toasts(page)).includes('error: File not found: d_gone.wav'), 'the message');
  await until(async () => (await rowNamed(page, 'd_gone').count()) === 0, 'the row to leave the list');
  assert.equal((await page.locator('[data-control="player-time"]').textContent()).trim(), '—');
});
