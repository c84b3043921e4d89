// Shared set-up of the screenshot scripts: a page opened at an interface
// scale as the desktop window shows it. The web view's zoom makes the page's
// viewport the window's size divided by the scale, drawn at scale device
// pixels per CSS pixel; the scale is stepped with the keyboard as a user
// would, so the window title and the simulated window follow.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { invokeInPage, openPage } from './support.mjs';

/** A window operation or command through the page's bridge; throws on failure. */
export async function call(page, cmd, args = {}) {
  const r = await invokeInPage(page, cmd, cmd.startsWith('plugin:') ? { label: 'main', ...args } : args);
  if (!r.ok) throw new Error(`${cmd}: ${r.error}`);
  return r.value;
}

/** The scale the window title shows. */
async function shownScale(page) {
  const title = await call(page, 'plugin:window|title');
  return title === 'Tolvy' ? 1 : Number(/\[(\d+)%\]/.exec(title)?.[1] ?? 100) / 100;
}

/**
 * Opens the page of `host` in a new context of `browser` with the given theme,
 * hints, window size and stored layout, steps the interface scale up to
 * `scale`, optionally enters compact mode and sizes that window, and sizes
 * the viewport as the window's web view. Resolves { context, page }; the
 * caller closes the context.
 */
export async function openScaled(browser, host, {
  theme, scale, width = 1200, height = 700, layout = {}, hints = false, compact = null,
} = {}) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: scale });
  const { page } = await openPage({ context }, host);
  await call(page, 'set_setting', { key: 'theme', value: theme });
  await call(page, 'set_setting', { key: 'ui_hints', value: String(hints) });
  // A fresh simulated window for every shot.
  await call(page, 'plugin:window|set_size', { value: { Physical: { width, height } } });
  await call(page, 'plugin:window|set_position', { value: { Physical: { x: 360, y: 170 } } });
  await page.evaluate((l) => localStorage.setItem('tolvy_layout', JSON.stringify({ uiScale: 1, ...l })), layout);
  await page.reload();
  await page.waitForFunction((t) => document.documentElement.getAttribute('data-theme') === t, theme);
  // The title changes last when a step is applied: only then is the next one
  // pressed, so no two steps resize the window at once.
  for (let shown = await shownScale(page); shown < scale; ) {
    const before = shown;
    await page.keyboard.press('Control+Equal');
    for (let i = 0; i < 400 && (shown = await shownScale(page)) === before; i++) await page.waitForTimeout(25);
    if (shown === before) throw new Error(`the scale stayed at ${before}`);
  }
  if (compact) {
    await page.click('[data-action="toggle-compact"]');
    // Entering ends with the small minimum size; only then can the window shrink.
    for (let i = 0; i < 100 && !(await call(page, 'plugin:window|is_always_on_top')); i++) await page.waitForTimeout(20);
    await page.waitForTimeout(200);
    // Until the small minimum size is in place the window refuses to shrink: try again.
    const want = { width: Math.round(compact.width * scale), height: Math.round(compact.height * scale) };
    for (let i = 0; i < 50; i++) {
      await call(page, 'plugin:window|set_size', { value: { Physical: want } });
      const got = await call(page, 'plugin:window|outer_size');
      if (got.width === want.width && got.height === want.height) break;
      await page.waitForTimeout(50);
    }
  }
  const size = await call(page, 'plugin:window|outer_size');
  await page.setViewportSize({ width: Math.round(size.width / scale), height: Math.round(size.height / scale) });
  return { context, page };
}

/** Collects the PNGs a script writes into `out` and prints their paths at the end. */
export function shotFolder(out) {
  mkdirSync(out, { recursive: true });
  const written = [];
  return {
    written,
    async take(page, name, settleMs = 450) {
      await page.waitForTimeout(settleMs);
      const path = join(out, `${name}.png`);
      await page.screenshot({ path });
      written.push(path);
      return path;
    },
    print() {
      for (const f of written) console.log(f);
    },
  };
}
