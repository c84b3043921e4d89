// The page's frame in headless Chromium against `tolvy --serve` (real core,
// temporary library): the theme and its persistence, following the system's
// colour scheme, the interface scale on the keyboard driving the simulated
// window, compact mode in and out, and the hover hints.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openPage, startTolvyOnData, invokeInPage, until } from './support.mjs';

let dir;
let host;
let browser;
let page;
let pageErrors;

const dataTheme = () => page.evaluate(() => document.documentElement.getAttribute('data-theme'));
const bodyBackground = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);

async function call(cmd, args = {}) {
  const r = await invokeInPage(page, cmd, args);
  assert.ok(r.ok, `${cmd} failed: ${r.error}`);
  return r.value;
}

async function windowFacts() {
  const [size, position, title] = await Promise.all([
    call('plugin:window|outer_size', { label: 'main' }),
    call('plugin:window|outer_position', { label: 'main' }),
    call('plugin:window|title', { label: 'main' }),
  ]);
  return { ...position, ...size, title };
}

const settingIs = (key, value) => until(async () => (await call('get_setting', { key })) === value, `${key} = ${value}`);

// Waits until the simulated window is exactly as expected, then checks it.
async function windowBecomes(expected) {
  const same = (a) => JSON.stringify(Object.entries(a).sort()) === JSON.stringify(Object.entries(expected).sort());
  await until(async () => same(await windowFacts()), JSON.stringify(expected)).catch(() => {});
  assert.deepEqual(await windowFacts(), expected);
}

async function reload() {
  await page.reload();
  await page.waitForSelector('[data-region="statusbar"]');
}

// The settings load after the frame mounts; wait until the theme is applied.
async function settled() {
  await page.waitForFunction(() => !(document.body.getAttribute('style') ?? '').includes('background'));
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tolvy-e2e-frame-'));
  host = await startTolvyOnData(dir);
  browser = await launchBrowser();
  ({ page, errors: pageErrors } = await openPage(browser, host));
  await page.setViewportSize({ width: 1200, height: 700 });
  await page.waitForSelector('[data-region="statusbar"]');
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('the frame mounts its regions at their sizes in the dark theme', async () => {
  await settled();
  assert.equal(await dataTheme(), 'dark');
  assert.equal(await bodyBackground(), 'rgb(30, 30, 31)');
  const box = async (region) => page.locator(`[data-region="${region}"]`).boundingBox();
  assert.equal((await box('toolbar')).height, 52);
  assert.equal((await box('sidebar')).width, 234);
  assert.equal((await box('statusbar')).height, 28);
  assert.equal((await box('inspector')).width, 0);
  const centre = await box('filelist');
  assert.equal(centre.x, 234, 'the list starts where the sidebar ends');
  assert.deepEqual(pageErrors, []);
});

test('switching the theme applies it and persists across a restart of the host', async () => {
  await page.click('[data-action="toggle-theme"]');
  assert.equal(await dataTheme(), 'light');
  assert.equal(await bodyBackground(), 'rgb(255, 255, 255)');
  // The light panels are drawn in full, not faded by a stray rule.
  const looks = await page.evaluate(() => ({
    opacity: getComputedStyle(document.documentElement).opacity,
    toolbar: getComputedStyle(document.querySelector('[data-region="toolbar"]')).backgroundColor,
    text: getComputedStyle(document.body).color,
  }));
  assert.deepEqual(looks, { opacity: '1', toolbar: 'rgba(245, 245, 247, 0.86)', text: 'rgba(0, 0, 0, 0.86)' });
  await settingIs('theme', 'light');

  await host.stop();
  host = await startTolvyOnData(dir);
  ({ page, errors: pageErrors } = await openPage(browser, host));
  await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'light');
  assert.equal(await call('get_setting', { key: 'theme' }), 'light');
  // The status bar button always stores an explicit choice, the opposite of what shows.
  await page.click('[data-action="toggle-theme"]');
  assert.equal(await dataTheme(), 'dark');
  await settingIs('theme', 'dark');
});

test('"system" follows the emulated colour scheme without a reload', async () => {
  await page.emulateMedia({ colorScheme: 'light' });
  await call('set_setting', { key: 'theme', value: 'system' });
  await reload();
  await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'light');
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'dark');
  await page.emulateMedia({ colorScheme: 'light' });
  await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'light');
  assert.equal(await call('get_setting', { key: 'theme' }), 'system', 'following the system writes nothing');
  // An explicit choice stops following.
  await call('set_setting', { key: 'theme', value: 'dark' });
  await reload();
  await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'dark');
  await page.emulateMedia({ colorScheme: 'light' });
  await page.waitForTimeout(100);
  assert.equal(await dataTheme(), 'dark');
});

test('Ctrl+= / Ctrl+- / Ctrl+0 step the scale and the simulated window follows', async () => {
  await reload();
  const start = await windowFacts();
  assert.deepEqual(start, { x: 360, y: 170, width: 1200, height: 700, title: 'Tolvy' });
  const expectWindow = async (expected) => {
    await until(async () => (await call('plugin:window|title', { label: 'main' })) === expected.title, expected.title);
    assert.deepEqual(await windowFacts(), expected);
  };

  await page.keyboard.press('Control+Equal');
  // Grows up and to the left: the bottom-right corner (1560, 870) stays.
  await expectWindow({ x: 240, y: 100, width: 1320, height: 770, title: 'Tolvy [110%]' });
  assert.equal(await page.evaluate(() => document.querySelector('.app').style.getPropertyValue('--ui-scale')), '1.1');
  // The top edge of the work area stops it; the window is kept inside.
  await page.keyboard.press('Control+Equal');
  await expectWindow({ x: 60, y: 0, width: 1500, height: 875, title: 'Tolvy [125%]' });
  // Back to 100 % around the new bottom-right corner (1560, 875).
  await page.keyboard.press('Control+0');
  const back = { x: 360, y: 175, width: 1200, height: 700, title: 'Tolvy' };
  await expectWindow(back);
  await page.keyboard.press('Control+Minus');
  await expectWindow({ x: 480, y: 245, width: 1080, height: 630, title: 'Tolvy [90%]' });
  // The scale is remembered with the layout.
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('tolvy_layout')).uiScale);
  assert.equal(stored, 0.9);
  await page.keyboard.press('Control+0');
  await expectWindow(back);
});

test('compact mode in and out restores panels and geometry', async () => {
  await reload();
  await page.click('[data-action="toggle-inspector"]');
  await page.waitForFunction(() => document.querySelector('[data-region="inspector"]').getBoundingClientRect().width === 304);
  const normal = await windowFacts();

  await page.click('[data-action="toggle-compact"]');
  await until(() => call('plugin:window|is_always_on_top', { label: 'main' }), 'the pin');
  await page.waitForFunction(() =>
    ['sidebar', 'inspector'].every((r) => document.querySelector(`[data-region="${r}"]`).getBoundingClientRect().width === 0),
  );
  assert.equal((await page.locator('[data-region="toolbar"]').boundingBox()).height, 44);
  assert.equal(await page.locator('.compact-resize-grip').count(), 1);
  // The user makes the compact window small and puts it in a corner.
  await call('plugin:window|set_size', { label: 'main', value: { Physical: { width: 420, height: 520 } } });
  await call('plugin:window|set_position', { label: 'main', value: { Physical: { x: 1480, y: 60 } } });
  await page.waitForFunction(() => {
    const w = JSON.parse(localStorage.getItem('tolvy_layout')).compactWindow;
    return w.size?.width === 420 && w.position?.x === 1480;
  });

  await page.click('[data-action="toggle-compact"]');
  await page.waitForFunction(() => document.querySelector('[data-region="inspector"]').getBoundingClientRect().width === 304);
  await page.waitForFunction(() => document.querySelector('[data-region="sidebar"]').getBoundingClientRect().width === 234);
  await windowBecomes(normal);
  assert.equal(await call('plugin:window|is_always_on_top', { label: 'main' }), false);
  assert.equal(await page.locator('.compact-resize-grip').count(), 0);

  // The next entry puts the compact window back where it was left.
  await page.click('[data-action="toggle-compact"]');
  // Size first, then place: wait for the place, the last step.
  await until(async () => (await call('plugin:window|outer_position', { label: 'main' })).x === 1480, 'the compact place');
  assert.deepEqual(await windowFacts(), { x: 1480, y: 60, width: 420, height: 520, title: 'Tolvy' });
  // A reload in compact mode starts in compact mode.
  await reload();
  assert.equal(await page.evaluate(() => document.querySelector('.app').dataset.compact), 'true');
  await page.click('[data-action="toggle-compact"]');
  await page.waitForFunction(() => document.querySelector('[data-region="inspector"]').getBoundingClientRect().width === 304);
  await windowBecomes(normal);
  await page.click('[data-action="toggle-inspector"]');
});

test('a hint opens after resting 600 ms on a hinted control, above it near the bottom edge', async () => {
  await call('set_setting', { key: 'ui_hints', value: 'true' });
  await reload();
  const button = page.locator('[data-action="toggle-theme"]');
  await page.mouse.move(5, 300);
  const started = Date.now();
  await button.hover();
  assert.equal(await button.getAttribute('title'), null, 'the browser tooltip stays away while hints are on');
  await page.waitForTimeout(300);
  const early = await page.locator('.ui-hint').count();
  // On a slow machine the check itself may come late; it counts only before the delay.
  if (Date.now() - started < 580) assert.equal(early, 0, 'no hint before the delay');
  await page.waitForSelector('.ui-hint.ui-hint--visible');
  assert.ok(Date.now() - started >= 600, 'the hint opened before 600 ms');
  assert.equal(await page.locator('.ui-hint-title').textContent(), 'Light or dark');
  const card = await page.locator('.ui-hint').boundingBox();
  const anchor = await button.boundingBox();
  assert.ok(card.y + card.height <= anchor.y, 'the card sits above a control at the bottom edge');
  assert.ok(card.x >= 8 && card.x + card.width <= 1200 - 8, 'the card stays inside the margins');

  // Straight onto another hinted control: the card switches at once.
  await page.locator('[data-action="toggle-compact"]').hover();
  await page.waitForFunction(() => document.querySelector('.ui-hint-title')?.textContent === 'Compact mode');
  // Away to a place without a hint: the card goes and the title comes back.
  await page.mouse.move(600, 300);
  await page.waitForSelector('.ui-hint', { state: 'detached' });
  assert.equal(await button.getAttribute('title'), 'Switch to light theme');
});

test('no hint ever opens when hints are off', async () => {
  await call('set_setting', { key: 'ui_hints', value: 'false' });
  await reload();
  await settingIs('ui_hints', 'false');
  await page.waitForTimeout(200);
  const button = page.locator('[data-action="toggle-theme"]');
  await button.hover();
  await page.waitForTimeout(1500);
  assert.equal(await page.locator('.ui-hint').count(), 0);
  assert.equal(await button.getAttribute('title'), 'Switch to light theme', 'the ordinary tooltip stays');
  await call('set_setting', { key: 'ui_hints', value: 'true' });
  assert.deepEqual(pageErrors, []);
});
