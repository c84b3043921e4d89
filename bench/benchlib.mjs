// Plumbing the page benches share: progress lines, medians, a fresh Chromium,
// and the desktop window under Xvfb running a page probe script through the host's
// diagnostic hook (TOLVY_SMOKE_SCRIPT), whose answer it logs as one line.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from '../tests/e2e/node_modules/playwright-core/index.mjs';
import { CHROMIUM, TOLVY_BIN } from '../tests/e2e/support.mjs';
import { addFolderAndScan } from '../tests/e2e/pagelib.mjs';

/** A progress line on stderr, stamped with the time of day. */
export const step = (what) => console.error(`${new Date().toISOString().slice(11, 19)} ${what}`);
export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A new Chromium process with a fresh profile: nothing cached, nothing compiled,
// nothing in local storage; its first page, 1280×800, default frame pacing.
export async function freshBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'tolvy-bench-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    chromiumSandbox: false,
    viewport: { width: 1280, height: 800 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update'],
  });
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    context,
    page,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * Adds `root` to the library of the loopback `host` and scans it through the
 * command bridge of a fresh Chromium page, until `rows` rows are listed;
 * `andThen(page)` runs in that page before it closes.
 */
export async function scanInBrowser(host, root, rows, andThen = async () => {}) {
  const scanner = await freshBrowser();
  try {
    await scanner.page.goto(host.url);
    await addFolderAndScan(scanner.page, root, rows);
    await andThen(scanner.page);
  } finally {
    await scanner.close();
  }
}

/** An Xvfb screen on a display number it picks itself: `{ proc, display }`. */
export function startXvfb() {
  return new Promise((res, rej) => {
    const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    proc.stdio[3].on('data', (d) => res({ proc, display: `:${String(d).trim()}` }));
    proc.on('error', rej);
  });
}

// The window runs inside its own D-Bus session; the whole process group goes,
// or the window would outlive the run and hold the library for the next one.
function stopWindow(child) {
  try {
    process.kill(-child.pid, 'SIGTERM');
  } catch {
    child.kill('SIGTERM');
  }
}

/**
 * One desktop window on the screen `x` with the library in `dir`, running the
 * page script `probe`: its answer line (null if none came within `timeoutMs`)
 * and all it printed. `env` adds to the window's environment; `onOutput` is
 * told the output so far each time more arrives.
 */
export async function probeInWindow(x, dir, probe, { env = {}, onOutput = () => {}, timeoutMs = 300000 } = {}) {
  const windowEnv = {
    ...process.env, DISPLAY: x.display, HOME: join(dir, 'home'), XDG_DATA_HOME: join(dir, 'data'),
    XDG_CONFIG_HOME: join(dir, 'config'), NO_AT_BRIDGE: '1', GSETTINGS_BACKEND: 'memory', TOLVY_SMOKE_SCRIPT: probe,
    ...env,
  };
  delete windowEnv.WAYLAND_DISPLAY;
  const tolvy = spawn('dbus-run-session', ['--', TOLVY_BIN], { env: windowEnv, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let out = '';
  const hear = (d) => {
    out += d;
    onOutput(out);
  };
  tolvy.stdout.on('data', hear);
  tolvy.stderr.on('data', hear);
  const answer = await new Promise((res) => {
    // The whole line: a long answer may arrive in more than one piece.
    const timer = setInterval(() => {
      const m = /tolvy smoke: (.*)\n/.exec(out);
      if (m) {
        clearInterval(timer);
        clearTimeout(limit);
        res(m[1]);
      }
    }, 100);
    const limit = setTimeout(() => {
      clearInterval(timer);
      res(null);
    }, timeoutMs);
  });
  stopWindow(tolvy);
  await new Promise((r) => (tolvy.exitCode === null ? tolvy.once('exit', r) : r()));
  return { answer, out };
}

/** A probe's answer as a value: the probe returns JSON text, which the host logs as JSON text. */
export function probeValue(answer) {
  let value = JSON.parse(answer);
  if (typeof value === 'string') value = JSON.parse(value);
  return value;
}
