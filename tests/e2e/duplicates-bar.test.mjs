// The duplicates bar in headless Chromium against `tolvy --serve`, with copies
// of WAV files in deep folders: in a 1280 × 800 window, and at the window's
// minimum width, in every combination of the sources panel, the inspector,
// the view's filters and checks, every control of the bar stands whole inside
// it and answers a click at its centre. What does not fit gives way: a
// button's label leaves its icon and tooltip, the summary is cut with "…".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openPage, startTolvyOnData, writeWavFile } from './support.mjs';
import { addFolderAndScan, recordWindowErrors, shot, until, windowErrors } from './pagelib.mjs';

let dir;
let samples;
let host;
let browser;
let page;

const DEEP = ['Producer Packs', 'Vintage Drum Machines 1984', 'Processed Through Tape'];
const ELSEWHERE = ['Elsewhere', 'Another Long Folder Name For Copies'];
const SHORT = ['Zebra', 'Short'];

const store = (id, expr) =>
  page.evaluate(
    ([id, expr]) => {
      const s = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get(id);
      return new Function('s', `return (${expr});`)(s);
    },
    [id, expr],
  );

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tolvy-e2e-dupbar-'));
  samples = join(dir, 'Samples');
  // Six groups; the deep folder holds a copy of five of them, and both copies
  // of one (checking the folder checks six copies and leaves that group
  // without a copy).
  const groups = [
    [[...DEEP, 'Kick.wav'], [...ELSEWHERE, 'Kick.wav']],
    [[...DEEP, 'Snare.wav'], [...ELSEWHERE, 'Snare 2.wav'], [...SHORT, 'Snare.wav']],
    [[...DEEP, 'Clap.wav'], [...DEEP, 'Clap copy.wav']],
    [[...DEEP, 'Tom.wav'], [...SHORT, 'Tom.wav']],
    [[...ELSEWHERE, 'Rim.wav'], [...SHORT, 'Rim.wav']],
    [[...DEEP, 'Perc.wav'], [...ELSEWHERE, 'Perc.wav']],
  ];
  groups.forEach((copies, g) => {
    for (const parts of copies) writeWavFile(join(samples, ...parts), { seconds: 0.2 + 0.05 * g, freq: 150 + 70 * g });
  });
  host = await startTolvyOnData(dir);
  browser = await launchBrowser();
  await browser.context.addInitScript(recordWindowErrors);
  ({ page } = await openPage(browser, host));
  await page.setViewportSize({ width: 1280, height: 800 });
  await addFolderAndScan(page, samples, 13);
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// Every control of the bar: its box, whether its own content overflows it,
// what a click at its centre reaches, and which of its texts are cut.
function barFacts() {
  return page.evaluate(() => {
    const bar = document.querySelector('[data-region="duplicates-bar"]');
    const b = bar.getBoundingClientRect();
    const cs = getComputedStyle(bar);
    const inner = { left: b.left + parseFloat(cs.paddingLeft), right: b.right - parseFloat(cs.paddingRight), top: b.top, bottom: b.bottom };
    const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).display !== 'none';
    const cut = (el) => el.scrollWidth > el.clientWidth + 1;
    const controls = [...bar.children].filter(shown).map((el) => {
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      const label = el.querySelector('.duplicates-bar__label');
      return {
        what: el.dataset.control ?? el.dataset.action ?? el.querySelector('select')?.dataset.control ?? el.className,
        left: r.left,
        right: r.right,
        top: r.top,
        bottom: r.bottom,
        overflows: el.matches('button, label') && cut(el),
        hits: !!hit && (el.contains(hit) || el === hit),
        labelShown: label ? shown(label) : null,
        icon: el.matches('button') ? [...el.querySelectorAll('svg')].some(shown) : null,
        name: el.getAttribute('aria-label') ?? el.querySelector('input, select')?.getAttribute('aria-label') ?? null,
        tip: el.getAttribute('title'),
        text: el.textContent.trim().replace(/\s+/g, ' '),
      };
    });
    const cutTexts = [...bar.querySelectorAll('.duplicates-bar__summary, .orphans, .filter-pill-value, .duplicates-bar__label, .checked')]
      .filter((el) => shown(el) && cut(el))
      .map((el) => el.className.split(' ')[0]);
    return { width: b.width, inner, controls, cutTexts, steps: [...bar.classList].filter((c) => c.startsWith('fit-')) };
  });
}

async function goDuplicates() {
  await page.click('[data-view="duplicates"]');
  await until(async () => (await page.locator('.file-list').getAttribute('data-duplicates')) === 'true', 'the duplicates view');
  await until(async () => (await page.locator('[data-region="duplicates-bar"]').count()) === 1, 'the bar');
}

async function setFilters(kind) {
  const folder = join(samples, ...DEEP);
  const want = {
    none: { level: 'all', size: 'all', folder: '' },
    folder: { level: 'all', size: 'all', folder },
    all: { level: 'yellow', size: '2', folder },
  }[kind];
  // The folder first: the other pills offer what the folder leaves.
  await page.selectOption('select[data-control="dup-folder"]', want.folder);
  await page.selectOption('select[data-control="dup-level"]', want.level);
  await page.selectOption('select[data-control="dup-size"]', want.size);
  await until(async () => (await store('duplicates', 's.duplicateFilters.folder')) === (want.folder || null), `filters ${kind}`);
}

async function setChecks(some, filters) {
  await store('duplicates', '(s.duplicateChecks = new Set(), 0)');
  if (!some) return;
  if (filters === 'none') {
    const boxes = page.locator('.file-row .check-box');
    await boxes.nth(0).click();
    await boxes.nth(2).click();
    await until(async () => (await store('duplicates', 's.duplicateChecks.size')) === 2, 'two copies checked');
  } else {
    await page.click('[data-action="check-folder"]');
    await until(async () => (await store('duplicates', 's.duplicateChecks.size')) > 0, 'the folder checked');
  }
}

test('every control of the duplicates bar whole and inside it, in every combination of panels, filters and checks', async () => {
  await goDuplicates();
  const faults = [];
  const seen = [];
  for (const width of [1280, 1120]) {
    await page.setViewportSize({ width, height: 800 });
    for (const sidebar of [true, false]) {
      for (const inspector of [true, false]) {
        await store('layout', `(s.showSidebar = ${sidebar}, s.showInspector = ${inspector})`);
        // The panels animate their width.
        await page.waitForTimeout(350);
        for (const filters of ['none', 'folder', 'all']) {
          await setFilters(filters);
          for (const checks of [false, true]) {
            await setChecks(checks, filters);
            // Off the bar: a control under the pointer lends its tooltip to its hint card.
            await page.mouse.move(2, 2);
            await page.waitForTimeout(60);
            const f = await barFacts();
            const where = `${width} sidebar ${sidebar} inspector ${inspector} filters ${filters} checks ${checks} (bar ${f.width.toFixed(0)} px, ${f.steps.join(' ') || 'nothing given way'})`;
            seen.push(where);
            if (f.controls.length < 8) faults.push(`${where}: only ${f.controls.length} controls`);
            for (const c of f.controls) {
              if (c.left < f.inner.left - 0.5 || c.right > f.inner.right + 0.5) faults.push(`${where}: ${c.what} "${c.text}" at ${c.left.toFixed(1)}…${c.right.toFixed(1)}, the bar ${f.inner.left.toFixed(1)}…${f.inner.right.toFixed(1)}`);
              if (c.top < f.inner.top - 0.5 || c.bottom > f.inner.bottom + 0.5) faults.push(`${where}: ${c.what} outside the bar's height`);
              if (c.overflows) faults.push(`${where}: ${c.what} "${c.text}" overflows its own box`);
              if (!c.hits) faults.push(`${where}: a click at the centre of ${c.what} reaches something else`);
              // A label that gave way leaves its icon, its name and its tooltip.
              if (c.labelShown === false && !(c.icon && c.name && c.tip)) faults.push(`${where}: ${c.what} without label lacks icon, name or tooltip`);
            }
            if (checks && !f.controls.some((c) => c.what === 'dup-checked')) faults.push(`${where}: no checked count`);
            // Only the summary, the warning and the chosen folder may be cut,
            // never a count or a label; in a 1280 px window the summary too
            // stays whole.
            for (const t of f.cutTexts) {
              const allowed = ['orphans', 'filter-pill-value'].concat(width < 1280 ? ['duplicates-bar__summary'] : []);
              if (!allowed.includes(t)) faults.push(`${where}: ${t} cut`);
            }
            await shot(page, `dupbar-${width}-${sidebar ? 'side' : 'noside'}-${inspector ? 'insp' : 'noinsp'}-${filters}-${checks ? 'checked' : 'unchecked'}`, 50);
          }
        }
      }
    }
  }
  console.log(seen.join('\n'));
  assert.equal(seen.length, 48);
  assert.deepEqual(faults, []);
  assert.deepEqual((await windowErrors(page)).filter((e) => /ResizeObserver/.test(e)), []);
});

test('with everything given way the buttons still act: Check folder checks, Move to Trash asks', async () => {
  await page.setViewportSize({ width: 1120, height: 800 });
  await store('layout', '(s.showSidebar = true, s.showInspector = true, s.sidebarWidth = 480)');
  await goDuplicates();
  await setFilters('folder');
  await store('duplicates', '(s.duplicateChecks = new Set(), 0)');
  await page.waitForTimeout(350);
  const f = await barFacts();
  assert.ok(f.steps.includes('fit-remove'), `the labels gave way in a ${f.width} px bar: ${f.steps}`);
  await page.click('[data-action="check-folder"]');
  await until(async () => (await store('duplicates', 's.duplicateChecks.size')) === 6, 'the six copies in the folder checked');
  let asked = null;
  page.once('dialog', (d) => {
    asked = d.message();
    void d.dismiss();
  });
  await page.click('[data-action="dup-trash"]');
  await until(async () => asked !== null, 'the question');
  assert.match(asked, /Move 6 file\(s\) to the trash\?/);
  const after = await barFacts();
  for (const c of after.controls) assert.ok(c.right <= after.inner.right + 0.5 && c.left >= after.inner.left - 0.5, `${c.what} inside: ${JSON.stringify(after)}`);
  await store('layout', '(s.sidebarWidth = 234)');
});
