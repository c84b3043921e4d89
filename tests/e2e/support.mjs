// Shared fixtures of the end-to-end tests: a `tolvy --serve` of its own with
// a temporary data and configuration folder, Debian's Chromium driven
// headless through playwright-core (no browser is ever downloaded), and a
// small WAV writer for generated sample folders.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import http from 'node:http';
import { chromium } from 'playwright-core';

const HERE = dirname(fileURLToPath(import.meta.url));
export const TOLVY_BIN = process.env.TOLVY_BIN ?? resolve(HERE, '../../build/tolvy');
export const CHROMIUM = process.env.TOLVY_CHROMIUM ?? '/usr/bin/chromium';
const START_TIMEOUT_MS = 60_000;

/**
 * Starts `tolvy --serve --port 0` on a fresh library; resolves once it printed its URL.
 * `url` is the capability URL (http://127.0.0.1:PORT/TOKEN/), `prefix` its path ("/TOKEN"):
 * `${host.prefix}/ipc/NAME` is a command's path for a raw request.
 */
export async function startTolvy() {
  const dir = mkdtempSync(join(tmpdir(), 'tolvy-e2e-'));
  const host = await startTolvyOnData(dir);
  return {
    ...host,
    async stop() {
      await host.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** Debian's Chromium, headless, with a fresh profile of its own. */
export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'tolvy-e2e-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    chromiumSandbox: false,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Opens the page and waits until it has mounted into #app. */
export async function openPage(browser, host) {
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  const ipcCalls = [];
  const ipcPath = `${host.prefix}/ipc/`;
  page.on('request', (r) => {
    const { pathname } = new URL(r.url());
    if (pathname.startsWith(ipcPath)) ipcCalls.push(decodeURIComponent(pathname.slice(ipcPath.length)));
  });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(host.url);
  await page.waitForFunction(() => (document.querySelector('#app')?.children.length ?? 0) > 0);
  return { page, ipcCalls, errors };
}

/** A mono 16-bit PCM WAV file of a decaying tone. */
export function writeWav(path, { seconds = 0.5, rate = 44100, freq = 110 } = {}) {
  const frames = Math.round(seconds * rate);
  const data = Buffer.alloc(frames * 2);
  for (let i = 0; i < frames; i++) {
    const v = Math.sin((2 * Math.PI * freq * i) / rate) * Math.exp((-6 * i) / frames);
    data.writeInt16LE(Math.round(v * 20000), i * 2);
  }
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, pcmWav(data, { rate }));
}

/** A raw HTTP request to the host with exactly the headers given (Host included). */
export function rawRequest(host, { method = 'GET', path = '/', headers = {}, body } = {}) {
  return new Promise((resolveReq, reject) => {
    const req = http.request(
      { host: '127.0.0.1', port: host.port, method, path, headers, setHost: !('Host' in headers) },
      (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (d) => {
          text += d;
        });
        res.on('end', () => resolveReq({ status: res.statusCode, headers: res.headers, body: text }));
      },
    );
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

/**
 * Starts `tolvy --serve --port 0` on the data and configuration folders under
 * `dir` (made when missing), which outlive the host: a later call with the
 * same folder is a restart on the same library. The caller removes `dir`.
 */
export async function startTolvyOnData(dir, { launcher = [] } = {}) {
  const env = {
    ...process.env,
    HOME: join(dir, 'home'),
    XDG_DATA_HOME: join(dir, 'data'),
    XDG_CONFIG_HOME: join(dir, 'config'),
  };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  mkdirSync(env.HOME, { recursive: true });
  // `launcher`: a command the host runs under, e.g. prlimit with its limits.
  const [command, ...args] = [...launcher, TOLVY_BIN, '--serve', '--port', '0'];
  const proc = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => {
    stderr += d;
  });
  const url = await new Promise((resolveUrl, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`tolvy printed no URL in time; stderr:\n${stderr}`)), START_TIMEOUT_MS);
    proc.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) {
        clearTimeout(timer);
        resolveUrl(out.slice(0, nl).trim());
      }
    });
    proc.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`tolvy exited with ${code} before it listened; stderr:\n${stderr}`));
    });
  });
  const parsed = new URL(url);
  // An older build printed ?token=TOKEN and took the token on every path
  // (the benchmark compares against one); prefix is then empty.
  const token = parsed.searchParams.get('token') ?? parsed.pathname.split('/')[1];
  const prefix = parsed.searchParams.has('token') ? '' : `/${token}`;
  return {
    url,
    origin: parsed.origin,
    port: Number(parsed.port),
    token,
    prefix,
    pid: proc.pid,
    dir,
    stderr: () => stderr,
    async stop() {
      if (proc.exitCode === null) {
        const exited = new Promise((r) => proc.once('exit', r));
        proc.kill('SIGTERM');
        await exited;
      }
    },
  };
}

/** Calls a command or window operation through the page's own bridge; never throws. */
export function invokeInPage(page, cmd, args = {}) {
  return page.evaluate(
    ([c, a]) =>
      window.__TOLVY_IPC__.invoke(c, a).then(
        (value) => ({ ok: true, value }),
        (error) => ({ ok: false, error: String(error) }),
      ),
    [cmd, args],
  );
}

/**
 * A 16-bit PCM WAV file of a decaying tone, with an ACID chunk stating the
 * tempo when one is given (as loop software writes it).
 */
export function writeWavFile(path, { seconds = 0.5, rate = 44100, channels = 1, freq = 110, acidTempo = null } = {}) {
  const frames = Math.round(seconds * rate);
  const data = Buffer.alloc(frames * 2 * channels);
  for (let i = 0; i < frames; i++) {
    const v = Math.round(Math.sin((2 * Math.PI * freq * i) / rate) * Math.exp((-6 * i) / frames) * 20000);
    for (let c = 0; c < channels; c++) data.writeInt16LE(v, (i * channels + c) * 2);
  }
  const chunk = (id, body) => {
    const head = Buffer.alloc(8);
    head.write(id, 0, 'ascii');
    head.writeUInt32LE(body.length, 4);
    return Buffer.concat([head, body, Buffer.alloc(body.length % 2)]);
  };
  const fmt = Buffer.alloc(16);
  fmt.writeUInt16LE(1, 0);
  fmt.writeUInt16LE(channels, 2);
  fmt.writeUInt32LE(rate, 4);
  fmt.writeUInt32LE(rate * 2 * channels, 8);
  fmt.writeUInt16LE(2 * channels, 12);
  fmt.writeUInt16LE(16, 14);
  const parts = [chunk('fmt ', fmt)];
  if (acidTempo !== null) {
    const acid = Buffer.alloc(24); // flags 0: a loop, not a one-shot
    acid.writeUInt32LE(8, 12); // beats
    acid.writeUInt16LE(4, 16);
    acid.writeUInt16LE(4, 18);
    acid.writeFloatLE(acidTempo, 20);
    parts.push(chunk('acid', acid));
  }
  parts.push(chunk('data', data));
  const body = Buffer.concat([Buffer.from('WAVE', 'ascii'), ...parts]);
  const riff = Buffer.alloc(8);
  riff.write('RIFF', 0, 'ascii');
  riff.writeUInt32LE(body.length, 4);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, Buffer.concat([riff, body]));
}

/**
 * Writes a sample library under `root`: for each folder name the given number
 * of files, each file's tone a little different. Returns the paths written.
 */
export function writeWavLibrary(root, folders, options = {}) {
  const paths = [];
  let n = 0;
  for (const [folder, count] of Object.entries(folders)) {
    for (let i = 0; i < count; i++, n++) {
      const path = join(root, folder, `${folder.split('/').pop().toLowerCase()}_${String(i).padStart(3, '0')}.wav`);
      writeWavFile(path, { freq: 80 + (n % 400), ...options });
      paths.push(path);
    }
  }
  return paths;
}

/**
 * Polls a condition (it may await the page's bridge, which
 * page.waitForFunction cannot) until it holds; fails naming what was awaited.
 */
export async function until(condition, what, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await condition()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

/** A PCM WAV file of a decaying tone: 16- or 24-bit, any rate and channel count. */
export function writeWavFormat(path, { seconds, rate = 44100, channels = 1, bits = 16 }) {
  const frames = Math.round(seconds * rate);
  const bytes = bits / 8;
  const data = Buffer.alloc(frames * channels * bytes);
  for (let i = 0; i < frames; i++) {
    const v = Math.sin((2 * Math.PI * 220 * i) / rate) * Math.exp((-4 * i) / frames) * 0.6;
    for (let c = 0; c < channels; c++) {
      const at = (i * channels + c) * bytes;
      if (bits === 16) data.writeInt16LE(Math.round(v * 32767), at);
      else data.writeIntLE(Math.round(v * 8388607), at, 3);
    }
  }
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, pcmWav(data, { rate, channels, bits }));
}

/**
 * The bytes of a plain PCM WAV file: the 44-byte header (a "fmt " chunk, then
 * "data") before `data`, interleaved little-endian samples of `bits` bits.
 */
export function pcmWav(data, { rate, channels = 1, bits = 16 }) {
  const bytes = bits / 8;
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'ascii');
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8, 'ascii');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * channels * bytes, 28);
  header.writeUInt16LE(channels * bytes, 32);
  header.writeUInt16LE(bits, 34);
  header.write('data', 36, 'ascii');
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

/**
 * A big library fast: `files` copies of one tiny mono WAV (20 ms at 8 kHz),
 * `perFolder` to a folder, as root/pack_NN/hit_NNN.wav. A scan still reads
 * and analyses each one.
 */
export function writeTinyLibrary(root, files, perFolder) {
  const frames = 160;
  const data = Buffer.alloc(frames * 2);
  for (let i = 0; i < frames; i++) data.writeInt16LE(Math.round(Math.sin(i / 3) * 12000), i * 2);
  const wav = pcmWav(data, { rate: 8000 });
  const folders = Math.ceil(files / perFolder);
  for (let f = 0; f < folders; f++) {
    const folder = join(root, `pack_${String(f).padStart(String(folders).length, '0')}`);
    mkdirSync(folder, { recursive: true });
    for (let i = 0; i < perFolder && f * perFolder + i < files; i++) {
      writeFileSync(join(folder, `hit_${String(i).padStart(String(perFolder).length, '0')}.wav`), wav);
    }
  }
}

// Presses Rescan in the status bar once a press on it counts: a Rescan that
// has just come back from Cancel ignores presses for a moment.
export async function clickRescan(page) {
  const rescan = '[data-action="rescan"][data-armed="true"]';
  await page.waitForSelector(rescan, { timeout: 15000 });
  await page.click(rescan);
}
