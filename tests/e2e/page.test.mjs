// The real page in headless Chromium against `tolvy --serve`: it mounts as a
// page of the desktop shell, its commands reach the real core, events from
// the core reach its listeners, dialogs round-trip through the browser, and
// the security policy holds.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { writeFileSync } from 'node:fs';
import { startTolvy, launchBrowser, openPage, writeWav } from './support.mjs';

let host;
let browser;
let page;
let ipcCalls;
let pageErrors;

// Calls a command through the page's bridge; never throws, reports the outcome.
function invoke(cmd, args) {
  return page.evaluate(
    ([c, a]) =>
      window.__TOLVY_IPC__.invoke(c, a).then(
        (value) => ({ ok: true, value }),
        (error) => ({ ok: false, error }),
      ),
    [cmd, args],
  );
}

before(async () => {
  host = await startTolvy();
  browser = await launchBrowser();
  ({ page, ipcCalls, errors: pageErrors } = await openPage(browser, host));
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

test('the page mounts as a page of the desktop shell', async () => {
  const bridge = await page.evaluate(() => ({
    present: window.__TOLVY_IPC__ != null,
    invoke: typeof window.__TOLVY_IPC__?.invoke,
    listen: typeof window.__TOLVY_IPC__?.listen,
    convertFileSrc: typeof window.__TOLVY_IPC__?.convertFileSrc,
  }));
  assert.deepEqual(bridge, { present: true, invoke: 'function', listen: 'function', convertFileSrc: 'function' });
  // Outside the shell the page answers from canned mocks and never calls the
  // host; inside it the start-up already went through the bridge.
  await page.waitForFunction(() => performance.getEntriesByType('resource').some((r) => r.name.includes('/ipc/')));
  assert.ok(ipcCalls.length > 0, 'the page made no command call of its own');
  assert.deepEqual(pageErrors, []);
});

test('a setting written through the page is read back from the real library', async () => {
  const set = await invoke('set_setting', { key: 'autoplay', value: 'false' });
  assert.deepEqual(set, { ok: true, value: null });
  const got = await invoke('get_setting', { key: 'autoplay' });
  assert.deepEqual(got, { ok: true, value: 'false' });
  const missing = await invoke('get_setting', { key: 'no-such-key' });
  assert.deepEqual(missing, { ok: true, value: null });
});

test('a failing command rejects with the exact text of the core', async () => {
  assert.deepEqual(await invoke('check_file_exists', {}), {
    ok: false,
    error: 'invalid args `path` for command `check_file_exists`: command check_file_exists missing required key path',
  });
  assert.deepEqual(await invoke('get_Files', {}), { ok: false, error: 'Command get_Files not found' });
  assert.deepEqual(await invoke('plugin:window|close', { label: 'main' }), {
    ok: false,
    error: 'Command plugin:window|close not allowed by ACL',
  });
});

test('the version comes from the configuration', async () => {
  assert.deepEqual(await invoke('plugin:app|version', {}), { ok: true, value: '2026.10.3' });
});

test('an event sent by the core reaches a page listener', async () => {
  const folder = join(host.dir, 'samples', 'Drums');
  writeWav(join(folder, 'Kick 120bpm.wav'));
  writeWav(join(folder, 'Snare.wav'), { freq: 220 });
  // The folder picker is a question to the page, answered with prompt().
  page.once('dialog', (d) => d.accept(folder));
  const outcome = await page.evaluate(async (path) => {
    const ipc = window.__TOLVY_IPC__;
    let resolveDone;
    const done = new Promise((r) => {
      resolveDone = r;
    });
    const unlisten = await ipc.listen('scan-done', (e) => resolveDone(e));
    try {
      const added = await ipc.invoke('add_folder', {});
      const folders = await ipc.invoke('get_folders', {});
      const folder = folders.find((f) => f.path === path);
      await ipc.invoke('scan_folder', { folderId: folder.id });
      const event = await done;
      return { added, event };
    } catch (error) {
      return { error: String(error) };
    } finally {
      unlisten();
    }
  }, folder);
  assert.equal(outcome.error, undefined, outcome.error);
  assert.equal(outcome.event.event, 'scan-done');
  assert.equal(typeof outcome.event.id, 'number');
  assert.equal(typeof outcome.event.payload, 'object');
  const files = await invoke('get_files', { filters: {} });
  assert.ok(files.ok, JSON.stringify(files));
  assert.deepEqual(files.value.map((f) => f.name).sort(), ['Kick 120bpm.wav', 'Snare.wav']);
});

test('message boxes are answered with the browser confirm', async () => {
  const args = { message: 'Delete 2 files?', title: 'Delete', kind: 'warning', buttons: 'OkCancel' };
  const seen = [];
  const answer = (accept) =>
    page.once('dialog', (d) => {
      seen.push({ type: d.type(), message: d.message() });
      return accept ? d.accept() : d.dismiss();
    });
  answer(true);
  assert.deepEqual(await invoke('plugin:dialog|message', args), { ok: true, value: 'Ok' });
  answer(false);
  assert.deepEqual(await invoke('plugin:dialog|message', args), { ok: true, value: 'Cancel' });
  assert.deepEqual(seen, [
    { type: 'confirm', message: 'Delete\n\nDelete 2 files?' },
    { type: 'confirm', message: 'Delete\n\nDelete 2 files?' },
  ]);
});

test('window changes act on the simulated window and are announced in order', async () => {
  const result = await page.evaluate(async () => {
    const ipc = window.__TOLVY_IPC__;
    const seen = [];
    const stopResize = await ipc.listen('tolvy://resize', (e) => seen.push(['resize', e.payload]));
    const stopMove = await ipc.listen('tolvy://move', (e) => seen.push(['move', e.payload]));
    await ipc.invoke('plugin:window|set_min_size', { label: 'main', value: { Logical: { width: 1120, height: 500 } } });
    await ipc.invoke('plugin:window|set_size', { label: 'main', value: { Physical: { width: 1000, height: 800 } } });
    await ipc.invoke('plugin:window|set_position', { label: 'main', value: { Physical: { x: 40, y: 30 } } });
    const size = await ipc.invoke('plugin:window|outer_size', { label: 'main' });
    const position = await ipc.invoke('plugin:window|outer_position', { label: 'main' });
    const monitor = await ipc.invoke('plugin:window|current_monitor', { label: 'main' });
    await ipc.invoke('plugin:window|maximize', { label: 'main' });
    const maximized = await ipc.invoke('plugin:window|is_maximized', { label: 'main' });
    await ipc.invoke('plugin:window|unmaximize', { label: 'main' });
    const restored = await ipc.invoke('plugin:window|outer_size', { label: 'main' });
    // Events of the last call arrive after its answer; wait for the stream.
    const deadline = Date.now() + 10000;
    while (seen.length < 6 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    stopResize();
    stopMove();
    return { seen, size, position, workArea: monitor.workArea, maximized, restored };
  });
  // The minimum width holds: 1000 becomes 1120.
  assert.deepEqual(result.size, { width: 1120, height: 800 });
  assert.deepEqual(result.position, { x: 40, y: 30 });
  assert.equal(result.maximized, true);
  assert.deepEqual(result.restored, { width: 1120, height: 800 });
  const wa = result.workArea;
  assert.deepEqual(result.seen, [
    ['resize', { width: 1120, height: 800 }],
    ['move', { x: 40, y: 30 }],
    ['resize', wa.size],
    ['move', wa.position],
    ['resize', { width: 1120, height: 800 }],
    ['move', { x: 40, y: 30 }],
  ]);
});

test('an inline script is blocked by the security policy', async () => {
  const outcome = await page.evaluate(
    () =>
      new Promise((resolve) => {
        document.addEventListener(
          'securitypolicyviolation',
          (e) => resolve({ ran: window.__inlineRan === true, directive: e.effectiveDirective }),
          { once: true },
        );
        const s = document.createElement('script');
        s.textContent = 'window.__inlineRan = true;';
        document.head.appendChild(s);
        setTimeout(() => resolve({ ran: window.__inlineRan === true, directive: null }), 3000);
      }),
  );
  assert.equal(outcome.ran, false);
  assert.match(outcome.directive ?? '', /^script-src/);
});

test('a local file is served through the asset route with byte ranges', async () => {
  const path = join(host.dir, 'bytes with spaces & signs%.bin');
  writeFileSync(path, '0123456789');
  const result = await page.evaluate(async (p) => {
    const url = window.__TOLVY_IPC__.convertFileSrc(p);
    const whole = await fetch(url);
    const one = await fetch(url, { headers: { Range: 'bytes=2-5' } });
    const several = await fetch(url, { headers: { Range: 'bytes=0-1,8-' } });
    const none = await fetch(url, { headers: { Range: 'bytes=20-' } });
    return {
      whole: [whole.status, await whole.text()],
      one: [one.status, one.headers.get('content-range'), await one.text()],
      several: [several.status, several.headers.get('content-type'), await several.text()],
      none: [none.status, none.headers.get('content-range')],
    };
  }, path);
  assert.deepEqual(result.whole, [200, '0123456789']);
  assert.deepEqual(result.one, [206, 'bytes 2-5/10', '2345']);
  assert.equal(result.several[0], 206);
  const boundary = result.several[1].match(/^multipart\/byteranges; boundary=(.+)$/)[1];
  assert.equal(
    result.several[2],
    `--${boundary}\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes 0-1/10\r\n\r\n01` +
      `\r\n--${boundary}\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes 8-9/10\r\n\r\n89` +
      `\r\n--${boundary}--\r\n`,
  );
  assert.deepEqual(result.none, [416, 'bytes */10']);
});

test('the asset route names audio by type and never serves a local page, script or SVG as such', async () => {
  const files = {
    'Kick.WAV': 'audio/wav',
    'cover.png': 'image/png',
    'page.html': 'application/octet-stream',
    'tool.js': 'application/octet-stream',
    'logo.svg': 'application/octet-stream',
  };
  for (const name of Object.keys(files)) writeFileSync(join(host.dir, name), 'x');
  const types = await page.evaluate(async (paths) => {
    const out = {};
    for (const [name, path] of paths) {
      const r = await fetch(window.__TOLVY_IPC__.convertFileSrc(path));
      out[name] = [r.headers.get('content-type'), r.headers.get('x-content-type-options')];
    }
    return out;
  }, Object.keys(files).map((name) => [name, join(host.dir, name)]));
  for (const [name, type] of Object.entries(files)) assert.deepEqual(types[name], [type, 'nosniff'], name);
});
