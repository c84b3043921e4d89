// File names that are not valid UTF-8 (Latin-1 names from a Windows archive),
// in headless Chromium against `tolvy --serve`: two names that a lossy
// conversion would merge both reach the list, shown readably, and the
// file-asset route the player loads from answers each with its own bytes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openPage, startTolvy, writeWavFile } from './support.mjs';
import { addFolderAndScan, drawnNames, rowNamed, until } from './pagelib.mjs';

let samples;
let host;
let browser;
let page;
const files = [];

// The stored text of a Latin-1 byte: U+F780 + (byte - 0x80).
const escaped = (byte) => String.fromCharCode(0xf780 + byte - 0x80);

before(async () => {
  samples = mkdtempSync(join(tmpdir(), 'tolvy-names-'));
  // "Drüms" and "Café Kick.wav" / "Cafè Kick.wav" spelled in Latin-1 bytes.
  const folder = Buffer.concat([Buffer.from(`${samples}/Dr`), Buffer.from([0xfc]), Buffer.from('ms')]);
  for (const [byte, seconds, shown] of [[0xe9, 0.5, 'Café Kick'], [0xe8, 1.5, 'Cafè Kick']]) {
    const plain = join(samples, `plain-${byte}.wav`);
    writeWavFile(plain, { seconds, freq: 90 + byte });
    const disk = Buffer.concat([folder, Buffer.from('/Caf'), Buffer.from([byte]), Buffer.from(' Kick.wav')]);
    files.push({ disk, plain, shown, stored: `${samples}/Dr${escaped(0xfc)}ms/Caf${escaped(byte)} Kick.wav` });
  }
  mkdirSync(folder);
  for (const f of files) renameSync(f.plain, f.disk);
  host = await startTolvy();
  browser = await launchBrowser();
  ({ page } = await openPage(browser, host));
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (samples) rmSync(samples, { recursive: true, force: true });
});

test('both Latin-1 names are listed apart and shown readably', async () => {
  await addFolderAndScan(page, samples, 2);
  assert.deepEqual((await drawnNames(page)).sort(), ['Cafè Kick', 'Café Kick']);
  await rowNamed(page, 'Café Kick').click();
  await until(
    async () => (await page.locator('[data-part="inspector-name"]').textContent())?.trim() === 'Café Kick.wav',
    'the inspector names the file',
  );
  const shownPath = (await page.locator('[data-part="path"] .status-bar-path-text').textContent()).trim();
  assert.equal(shownPath, `${samples}/Drüms/Café Kick.wav`);
  assert.equal(/[\uf780-\uf7ff]/.test(await page.locator('body').innerText()), false, 'no escape character on screen');
});

test('the file-asset route serves each file its own bytes', async () => {
  for (const f of files) {
    const want = readFileSync(f.disk);
    // As a tool asks, with the token.
    const url = `http://127.0.0.1:${host.port}${host.prefix}/__tolvy/asset/${encodeURIComponent(f.stored)}`;
    const r = await fetch(url, { headers: { Authorization: `Bearer ${host.token}` } });
    assert.equal(r.status, 200, f.shown);
    assert.ok(Buffer.from(await r.arrayBuffer()).equals(want), `${f.shown}: the bytes of that file`);
    // As the player asks, through the page's own asset URL.
    const length = await page.evaluate(
      (p) => fetch(window.__TOLVY_IPC__.convertFileSrc(p)).then((res) => (res.ok ? res.arrayBuffer() : null)).then((b) => b?.byteLength ?? -1),
      f.stored,
    );
    assert.equal(length, want.length, f.shown);
  }
  // The lossy text of the name names no file.
  const lossy = `${samples}/Dr\ufffdms/Caf\ufffd Kick.wav`;
  const r = await fetch(`http://127.0.0.1:${host.port}${host.prefix}/__tolvy/asset/${encodeURIComponent(lossy)}`, {
    headers: { Authorization: `Bearer ${host.token}` },
  });
  assert.equal(r.status, 404);
});
