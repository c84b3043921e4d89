// The page on a desktop, in headless Chromium against `tolvy --serve`: the UI
// face ships with the page and nothing comes from elsewhere; the search field
// stays whole inside the window at every compact width and the status bar's
// blocks never overlap, in the compact and the normal window; the tag picker
// takes the keyboard in both its variants; a mouse click on a button leaves
// Space to the player; the duplicates view keeps the check box, the name and
// the folder in view while it scrolls sideways. At 1280×800: dates whole in
// their columns, a sideways scroll per view, a press on the search count puts
// the caret in the field, the compact status bar leaves a text out rather
// than cutting it, the scale stepper stays under the pointer, the rows'
// tooltips go while a menu is open, and the light theme's text contrast.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openPage, startTolvyOnData, invokeInPage, writeWavFile } from './support.mjs';
import { addFolderAndScan, recordWindowErrors, rowNamed, setTheme, until, windowErrors } from './pagelib.mjs';

let dir;
let host;
let browser;
let page;
let samples;
const requests = [];

// Deep folders, so that the path and the folder column have something to cut.
const DEEP = ['Producer Packs', 'Vintage Drum Machines 1984', 'Processed Through Tape', 'One Shots'];
const at = (...parts) => join(samples, ...parts);

async function call(cmd, args = {}) {
  const r = await invokeInPage(page, cmd, args);
  assert.ok(r.ok, `${cmd} failed: ${r.error}`);
  return r.value;
}
const store = (id, expr) =>
  page.evaluate(
    ([id, expr]) => {
      const s = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get(id);
      return new Function('s', `return (${expr});`)(s);
    },
    [id, expr],
  );
const playing = () => page.evaluate(() => document.querySelector('[data-region="player"]')?.dataset.playing);

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tolvy-e2e-layout-'));
  samples = join(dir, 'Samples');
  const names = ['Kick Deep', 'Kick Punch', 'Snare Crack', 'Hat Closed', 'Hat Open', 'Clap Wide', 'Rim Shot', 'Tom Low'];
  names.forEach((n, i) => writeWavFile(at(...DEEP, `${n}.wav`), { seconds: 1.5, freq: 120 + 40 * i }));
  // Two copies of one sample for the duplicates view.
  writeWavFile(at(...DEEP, 'Copies', 'Cowbell.wav'), { seconds: 0.4, freq: 800 });
  writeWavFile(at('Elsewhere', 'Another Long Folder Name For Copies', 'Cowbell.wav'), { seconds: 0.4, freq: 800 });
  host = await startTolvyOnData(dir);
  browser = await launchBrowser();
  browser.context.on('request', (r) => requests.push(r.url()));
  // Errors the page reports to the window (a ResizeObserver loop is one),
  // from its first moment.
  await browser.context.addInitScript(recordWindowErrors);
  ({ page } = await openPage(browser, host));
  await page.setViewportSize({ width: 1280, height: 800 });
  await addFolderAndScan(page, samples, names.length + 2);
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('the UI face is Inter from the page itself, with tabular figures in the columns', async () => {
  await page.evaluate(() => document.fonts.ready);
  const facts = await page.evaluate(() => ({
    family: getComputedStyle(document.body).fontFamily,
    inter: document.fonts.check('13px "Inter Variable"'),
    loaded: [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Inter Variable' && f.status === 'loaded').length,
    sizeCell: getComputedStyle(document.querySelector('.file-row .cell.num')).fontVariantNumeric,
    used: document.fonts.check('13px "Inter Variable"', 'Kick'),
  }));
  assert.match(facts.family, /'Inter Variable'|"Inter Variable"|Inter Variable/);
  assert.ok(facts.family.indexOf('Inter Variable') < facts.family.indexOf('sans-serif'), facts.family);
  assert.ok(facts.inter && facts.used, 'Inter is available for the page');
  assert.ok(facts.loaded >= 1, 'at least the latin subset loaded');
  assert.equal(facts.sizeCell, 'tabular-nums');
  // The face came from the host, as a woff2.
  const fonts = requests.filter((u) => u.endsWith('.woff2'));
  assert.ok(fonts.length >= 1, 'a woff2 was fetched');
  for (const u of fonts) {
    assert.ok(u.startsWith(host.url), `font from the page's origin: ${u}`);
    const r = await fetch(u);
    assert.equal(r.status, 200);
    assert.equal(r.headers.get('content-type'), 'font/woff2');
  }
  // Nothing at all from anywhere else.
  const foreign = requests.filter((u) => !u.startsWith(`http://127.0.0.1:${host.port}/`) && !u.startsWith('data:'));
  assert.deepEqual(foreign, []);
});

// The rectangles of the status bar's blocks as drawn: each cut to the part
// of the bar that holds it (its left part clips what does not fit).
function statusBlocks() {
  return page.evaluate(() => {
    const bar = document.querySelector('[data-region="statusbar"]');
    const lead = bar.querySelector('.status-bar-lead');
    const clip = (r, c) => ({
      left: Math.max(r.left, c.left),
      right: Math.min(r.right, c.right),
      top: Math.max(r.top, c.top),
      bottom: Math.min(r.bottom, c.bottom),
    });
    const blocks = [];
    const add = (name, el, within) => {
      if (!el) return;
      const r = clip(el.getBoundingClientRect(), within.getBoundingClientRect());
      if (r.right - r.left > 0.5 && r.bottom - r.top > 0.5) blocks.push({ name, ...r });
    };
    for (const b of lead.querySelectorAll('.status-bar-job > *')) add(b.dataset.action ?? b.dataset.part ?? 'job', b, lead);
    for (const b of lead.querySelectorAll('.status-bar-stats > [data-part]')) add(b.dataset.part, b, lead);
    const path = lead.querySelector('[data-part="path"]');
    for (const b of path ? path.children : []) add(`path ${b.className}`, b, lead);
    add('version', lead.querySelector('.status-bar-version-wrap'), lead);
    for (const b of bar.querySelectorAll('.status-bar-actions > *')) add(b.dataset.action ?? 'settings', b, bar);
    return blocks;
  });
}

function overlaps(blocks) {
  const found = [];
  for (let i = 0; i < blocks.length; i++) {
    for (let j = i + 1; j < blocks.length; j++) {
      const a = blocks[i];
      const b = blocks[j];
      const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
      const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
      if (w > 0.5 && h > 0.5) found.push(`${a.name} × ${b.name} by ${w.toFixed(1)} px`);
    }
  }
  return found;
}

// The search field of the toolbar when the toolbar shows one; with the filter
// bar's drawn right edge beside it.
function searchFacts() {
  return page.evaluate(() => {
    const toolbar = document.querySelector('[data-region="toolbar"]');
    const field = toolbar.querySelector('.toolbar-search');
    const pills = toolbar.querySelector('.app-toolbar-middle > .filter-bar');
    const glass = field?.querySelector('.toolbar-search-glass')?.getBoundingClientRect();
    const r = field?.getBoundingClientRect();
    const p = pills?.getBoundingClientRect();
    return {
      width: window.innerWidth,
      toolbarHeight: toolbar.getBoundingClientRect().height,
      field: r && r.width > 0 ? { left: r.left, right: r.right, width: r.width } : null,
      pillsRight: p && p.width > 0 ? p.right : null,
      glass: glass ? { width: glass.width, height: glass.height } : null,
    };
  });
}

// Waits out the panels' folding (a width transition) as well as the frames
// after a resize: measuring mid-fold sees the list narrower than it settles.
async function settle() {
  await page.evaluate(async () => {
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await frames();
    const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
    await Promise.all(ending.map((a) => a.finished.catch(() => {})));
    await frames();
  });
  await page.waitForTimeout(60);
}

test('compact window: the search field is whole wherever shown and the status bar never overlaps', async () => {
  // Every block of the status bar present: a search (filtered), a selection
  // of several files and an active file with a long path.
  await page.fill('[data-region="toolbar"] [data-control="search"]', 'a');
  await until(async () => (await store('files', 's.filters.search')) === 'a', 'the search to apply');
  await rowNamed(page, 'Snare Crack').click();
  await page.keyboard.press('Control+a');
  await until(async () => (await store('selection', 's.selectedIds.size')) > 1, 'a selection');
  await page.click('[data-action="toggle-compact"]');
  await until(async () => (await store('layout', 's.compactMode')) === true, 'compact mode');
  const faults = [];
  for (const width of [241, 321, 441, 560, 700, 800, 1000]) {
    await page.setViewportSize({ width, height: 520 });
    await settle();
    const s = await searchFacts();
    if (width > 320) {
      if (!s.field) faults.push(`${width}: no search field`);
      else {
        if (s.field.left < 0 || s.field.right > s.width) faults.push(`${width}: search ${s.field.left}…${s.field.right}`);
        if (s.field.width < 100) faults.push(`${width}: search only ${s.field.width} px wide`);
        if (s.pillsRight !== null && s.pillsRight > s.field.left + 0.5) faults.push(`${width}: pills reach ${s.pillsRight}, search at ${s.field.left}`);
        if (s.glass && (s.glass.width < 12 || s.glass.height < 12)) faults.push(`${width}: magnifier ${s.glass.width}×${s.glass.height}`);
      }
    } else if (s.field) faults.push(`${width}: a search field at 320 px or less`);
    const o = overlaps(await statusBlocks());
    if (o.length) faults.push(`${width}: status bar ${o.join(', ')}`);
  }
  assert.deepEqual(faults, []);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.click('[data-action="toggle-compact"]');
  await until(async () => (await store('layout', 's.compactMode')) === false, 'the normal window');
});

test('normal window at 1280 and at its minimum width: search whole, status bar apart', async () => {
  const faults = [];
  for (const [width, sidebar, inspector] of [
    [1280, true, false],
    [1280, true, true],
    [1120, true, true],
    [1120, false, false],
  ]) {
    await page.setViewportSize({ width, height: 720 });
    if ((await store('layout', 's.showSidebar')) !== sidebar) await store('layout', `(s.showSidebar = ${sidebar})`);
    if ((await store('layout', 's.showInspector')) !== inspector) await store('layout', `(s.showInspector = ${inspector})`);
    await settle();
    await page.waitForTimeout(350); // the panels' own animation
    await settle();
    const s = await searchFacts();
    const label = `${width} sidebar ${sidebar} inspector ${inspector}`;
    if (s.field && (s.field.left < 0 || s.field.right > s.width)) faults.push(`${label}: search ${s.field.left}…${s.field.right}`);
    if (s.field && s.pillsRight !== null && s.pillsRight > s.field.left + 0.5) faults.push(`${label}: pills over the search`);
    if (!s.field && (await page.locator('[data-region="toolbar"] button[title="Search and panels"]').count()) === 0) {
      faults.push(`${label}: search neither shown nor in the menu`);
    }
    const o = overlaps(await statusBlocks());
    if (o.length) faults.push(`${label}: status bar ${o.join(', ')}`);
  }
  assert.deepEqual(faults, []);
  await page.fill('[data-region="toolbar"] [data-control="search"]', '');
  await until(async () => (await store('files', 's.filters.search')) === '', 'the search cleared');
  await page.setViewportSize({ width: 1280, height: 800 });
});

const focused = () =>
  page.evaluate(() => {
    const a = document.activeElement;
    return a === document.body || a === null ? 'body' : a.className;
  });
const tagsOf = async (name) => {
  const rows = await call('get_files', { filters: {} });
  const tags = await call('get_tags');
  const f = rows.find((r) => r.name === `${name}.wav`);
  return f.tags.map((id) => tags.find((t) => t.id === id)?.name).sort();
};

test('the tag picker takes the keyboard: opened from the cell and from the menu, and after each action', async () => {
  // Cell variant: a double click in the tags cell.
  await rowNamed(page, 'Kick Deep').locator('.tags-col').dblclick();
  await page.waitForSelector('[data-panel="tag-picker"]');
  await until(async () => (await focused()).includes('tag-picker-field'), 'the field focused on opening');
  await page.keyboard.type('punchy');
  await page.keyboard.press('Enter');
  await until(async () => (await tagsOf('Kick Deep')).includes('punchy'), 'the typed tag on the file');
  await until(async () => (await focused()).includes('tag-picker-field'), 'the field focused after the action');
  // A second tag typed at once goes to the same field.
  await page.keyboard.type('warm');
  await page.keyboard.press('Enter');
  await until(async () => JSON.stringify(await tagsOf('Kick Deep')) === '["punchy","warm"]', 'the second tag');
  await page.keyboard.press('Escape');
  await until(async () => (await page.locator('[data-panel="tag-picker"]').count()) === 0, 'the picker closed');

  // Menu variant: right click, then the menu's Tags button with the mouse.
  await rowNamed(page, 'Hat Open').click({ button: 'right' });
  await page.click('[data-action="menu-tags"]');
  await page.waitForSelector('[data-panel="tag-picker"]');
  await until(async () => (await focused()).includes('tag-picker-field'), 'the field focused from the menu');
  await page.keyboard.type('dusty');
  await page.keyboard.press('Enter');
  await until(async () => (await tagsOf('Hat Open')).includes('dusty'), 'the tag from the menu picker');
  await until(async () => (await focused()).includes('tag-picker-field'), 'the field focused after the menu action');
  await page.keyboard.press('Escape');
  await page.mouse.click(5, 400);
});

test('Space still plays and pauses after a mouse click on Loop, a star and a density button; Tab focus keeps its ring', async () => {
  if ((await page.locator('[data-control="loop"]').count()) === 0) await page.click('[data-action="toggle-waveform"]');
  await rowNamed(page, 'Snare Crack').click();
  await until(async () => (await page.evaluate(() => document.querySelector('[data-region="player"]')?.dataset.ready)) === 'true', 'the file ready');
  const clicks = [
    ['Loop', '[data-control="loop"]'],
    ['a star', '.file-row .favorite-col .star'],
    ['a density button', '[data-region="toolbar"] button[data-density="compact"]'],
    ['the normal density button', '[data-region="toolbar"] button[data-density="normal"]'],
  ];
  const loopBefore = await page.getAttribute('[data-control="loop"]', 'aria-pressed');
  for (const [what, selector] of clicks) {
    await page.locator(selector).first().click();
    await settle();
    const was = await playing();
    await page.keyboard.press('Space');
    await until(async () => (await playing()) !== was, `Space to toggle playback after clicking ${what}`, 10000);
    assert.equal(await focused(), 'body', `focus after clicking ${what}`);
  }
  // Loop was clicked once, never again by Space.
  assert.notEqual(await page.getAttribute('[data-control="loop"]', 'aria-pressed'), loopBefore);
  if ((await playing()) === 'true') await page.keyboard.press('Space');
  await until(async () => (await playing()) === 'false', 'paused');
  // Keyboard focus: Tab reaches a button, which draws its ring and keeps the focus.
  await page.locator('[data-region="toolbar"] button[data-density="large"]').focus();
  await page.keyboard.press('Shift+Tab');
  const ring = await page.evaluate(() => {
    const a = document.activeElement;
    return { tag: a.tagName, visible: a.matches(':focus-visible'), outline: getComputedStyle(a).outlineStyle };
  });
  assert.equal(ring.tag, 'BUTTON');
  assert.ok(ring.visible && ring.outline !== 'none', JSON.stringify(ring));
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.tagName), 'BUTTON', 'Enter keeps the keyboard focus');
  await page.click('[data-region="toolbar"] button[data-density="normal"]');
});

test('duplicates view at 1280×800: check box and name stay while the list scrolls sideways, the folder end is readable', async () => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await store('layout', '(s.showSidebar = true)');
  await store('layout', '(s.showInspector = false)');
  await page.click('[data-view="duplicates"]');
  await until(async () => (await page.locator('.file-list').getAttribute('data-duplicates')) === 'true', 'the duplicates view');
  await until(async () => (await page.locator('.file-row').count()) === 2, 'the two copies');
  await page.waitForTimeout(350);
  const seen = () =>
    page.evaluate(() => {
      const body = document.querySelector('.file-list__body').getBoundingClientRect();
      const row = document.querySelector('.file-row');
      const hit = (sel, at = 'centre') => {
        const el = row.querySelector(sel);
        const r = el.getBoundingClientRect();
        const x = at === 'end' ? r.right - 3 : (r.left + r.right) / 2;
        const top = document.elementFromPoint(x, (r.top + r.bottom) / 2);
        return { inView: r.left >= body.left - 0.5 && r.right <= body.right + 0.5, onTop: el.contains(top) };
      };
      const folder = row.querySelector('.folder-col');
      return {
        scroll: document.querySelector('.file-list__body').scrollLeft,
        check: hit('.check-box'),
        name: hit('.name-col'),
        folder: hit('.folder-col', 'end'),
        folderText: folder.textContent.trim(),
        headName: document.querySelector('.head-cell[data-col="name"]').getBoundingClientRect().left,
        nameLeft: row.querySelector('.name-col').getBoundingClientRect().left,
      };
    });
  const start = await seen();
  assert.ok(start.folder.inView && start.folder.onTop, `folder end readable unscrolled: ${JSON.stringify(start)}`);
  await page.locator('.file-list__body').hover();
  await page.mouse.wheel(2000, 0);
  await until(async () => (await seen()).scroll > 50, 'a sideways scroll');
  const scrolled = await seen();
  for (const k of ['check', 'name', 'folder']) {
    assert.ok(scrolled[k].inView && scrolled[k].onTop, `${k} visible after the sideways scroll: ${JSON.stringify(scrolled)}`);
  }
  assert.ok(Math.abs(scrolled.headName - scrolled.nameLeft) < 1, 'the Name heading stays over the names');
  // A tick still works on the sticky check box.
  await page.locator('.file-row .check-box').first().click();
  await until(async () => (await store('duplicates', 's.duplicateChecks.size')) === 1, 'one copy checked');
  await page.locator('.file-row .check-box').first().click();
  await page.click('[data-view="all"]').catch(() => {});
});

// The colour a text is seen in and the colour behind it, through every
// ancestor's background and opacity (an opacity blends its whole subtree with
// what lies behind it), as WCAG contrast ratios.
function contrastOf(selector) {
  return page.evaluate((selector) => {
    const parse = (c) => {
      const m = /rgba?\(([^)]+)\)/.exec(c);
      if (!m) return [0, 0, 0, 0];
      const p = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
      return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
    };
    const over = (top, below) => {
      const a = top[3];
      return [0, 1, 2].map((i) => top[i] * a + below[i] * (1 - a)).concat(1);
    };
    const lum = (c) => {
      const [r, g, b] = c.slice(0, 3).map((v) => {
        const x = v / 255;
        return x <= 0.04045 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    // What the subtree of chain[i] draws over `backdrop`; with the text at the
    // innermost level when `withText`.
    const seen = (chain, i, backdrop, withText) => {
      const el = chain[i];
      const cs = getComputedStyle(el);
      const bg = over(parse(cs.backgroundColor), backdrop);
      const inner = i === 0 ? (withText ? over(parse(cs.color), bg) : bg) : seen(chain, i - 1, bg, withText);
      return over([...inner.slice(0, 3), Number(cs.opacity)], backdrop);
    };
    return [...document.querySelectorAll(selector)]
      .filter((el) => el.getClientRects().length > 0 && el.textContent.trim() !== '')
      .map((el) => {
        const chain = [];
        for (let e = el; e; e = e.parentElement) chain.push(e);
        const page = [255, 255, 255, 1];
        const fg = seen(chain, chain.length - 1, page, true);
        const bg = seen(chain, chain.length - 1, page, false);
        const [hi, lo] = [lum(fg), lum(bg)].sort((a, b) => b - a);
        return { text: el.textContent.trim(), ratio: (hi + 0.05) / (lo + 0.05) };
      });
  }, selector);
}

// Every visible text of the window's regions with its contrast, as contrastOf
// computes it; `disabled` for the text of a disabled control, an inert bar
// or a missing row. Category chips keep their fixed colours in both themes.
function contrastOfTexts() {
  return page.evaluate(() => {
    const parse = (c) => {
      const m = /rgba?\(([^)]+)\)/.exec(c);
      if (!m) return [0, 0, 0, 0];
      const p = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
      return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
    };
    const over = (top, below) => [0, 1, 2].map((i) => top[i] * top[3] + below[i] * (1 - top[3])).concat(1);
    const lum = (c) => {
      const [r, g, b] = c.slice(0, 3).map((v) => {
        const x = v / 255;
        return x <= 0.04045 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const seen = (chain, i, backdrop, withText) => {
      const cs = getComputedStyle(chain[i]);
      const bg = over(parse(cs.backgroundColor), backdrop);
      const inner = i === 0 ? (withText ? over(parse(cs.color), bg) : bg) : seen(chain, i - 1, bg, withText);
      return over([...inner.slice(0, 3), Number(cs.opacity)], backdrop);
    };
    const regions = document.querySelectorAll('[data-region="toolbar"], [data-region="sidebar"], [data-region="filelist"], [data-region="duplicates-bar"], [data-region="player"], [data-region="inspector"], [data-region="statusbar"]');
    const done = new Set();
    const out = [];
    for (const region of regions) {
      const walk = document.createTreeWalker(region, NodeFilter.SHOW_TEXT, { acceptNode: (n) => (n.textContent.trim() ? 1 : 3) });
      for (let t = walk.nextNode(); t; t = walk.nextNode()) {
        const el = t.parentElement;
        if (done.has(el) || el.closest('.cat-chip, .category-chip, [class*="chip"], svg, .date-probe')) continue;
        done.add(el);
        const cs = getComputedStyle(el);
        if (cs.visibility !== 'visible') continue;
        const range = document.createRange();
        range.selectNodeContents(t);
        const r = range.getBoundingClientRect();
        if (r.width < 1 || r.right < 0 || r.left > innerWidth || r.bottom < 0 || r.top > innerHeight) continue;
        const hit = document.elementFromPoint(Math.min(r.left + 2, innerWidth - 1), (r.top + r.bottom) / 2);
        if (!hit || !(el.contains(hit) || hit.contains(el))) continue; // under something else
        const chain = [];
        for (let e = el; e; e = e.parentElement) chain.push(e);
        const white = [255, 255, 255, 1];
        const fg = seen(chain, chain.length - 1, white, true);
        const bg = seen(chain, chain.length - 1, white, false);
        const [hi, lo] = [lum(fg), lum(bg)].sort((a, b) => b - a);
        const disabled = !!el.closest(':disabled, [aria-disabled="true"], .inert, .disabled, .file-row.missing, fieldset:disabled') ||
          (el.closest('label')?.control?.disabled ?? false);
        // A lit star keeps its own yellow in both themes, like the category chips.
        if (el.matches('.star.lit')) continue;
        const glyph = el.matches('.star');
        out.push({ text: t.textContent.trim().slice(0, 40), where: `${region.dataset.region} ${el.className}`, disabled, glyph, ratio: (hi + 0.05) / (lo + 0.05) });
      }
    }
    return out;
  });
}

test('dimmed pills, the disabled Any/All switch and the player\'s Vol label stay readable in both themes', async () => {
  await page.setViewportSize({ width: 1280, height: 800 });
  if ((await page.locator('.volume').count()) === 0) await page.click('[data-action="toggle-waveform"]');
  const faults = [];
  for (const theme of ['light', 'dark']) {
    await setTheme(page, theme);
    for (const view of ['all', 'duplicates']) {
      await page.click(`[data-view="${view}"]`);
      await until(async () => (await page.locator('.file-list').getAttribute('data-duplicates')) === (view === 'duplicates' ? 'true' : null), view);
      await settle();
      // Disabled pills, the whole bar in the duplicates view, and the tag mode
      // switch while no tag is chosen: what they show is still information.
      const dimmed = view === 'duplicates'
        ? '.filter-bar.inert :is(.filter-pill-key, .filter-pill-value), .filter-bar.inert .tag-mode button'
        : '.filter-pill:disabled :is(.filter-pill-key, .filter-pill-value), .tag-mode.disabled button';
      const pills = await contrastOf(dimmed);
      if (pills.length === 0) faults.push(`${theme} ${view}: nothing dimmed to measure`);
      for (const p of pills) if (p.ratio < 3) faults.push(`${theme} ${view}: "${p.text}" ${p.ratio.toFixed(2)}:1`);
      const vol = await contrastOf('.waveform-player .volume > span');
      if (vol.length !== 1) faults.push(`${theme} ${view}: no Vol label`);
      for (const p of vol) if (p.ratio < 4.5) faults.push(`${theme} ${view}: label "${p.text}" ${p.ratio.toFixed(2)}:1`);
    }
  }
  await page.click('[data-view="all"]');
  assert.deepEqual(faults, []);
});

test('duplicates view at 1280×800 with a copy checked: one line of controls, headings on one baseline, the folder\'s ellipsis apart from its text', async () => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await store('layout', '(s.showSidebar = true)');
  await store('layout', '(s.showInspector = false)');
  await page.click('[data-view="duplicates"]');
  await until(async () => (await page.locator('.file-row').count()) === 2, 'the two copies');
  await page.locator('.file-row .check-box').first().click();
  await until(async () => (await store('duplicates', 's.duplicateChecks.size')) === 1, 'one copy checked');
  await page.waitForTimeout(350);
  await settle();
  const facts = await page.evaluate(() => {
    const textRect = (node, from, to) => {
      const r = document.createRange();
      r.setStart(node, from);
      r.setEnd(node, to);
      return r.getBoundingClientRect();
    };
    const firstText = (el) => {
      const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT, { acceptNode: (n) => (n.textContent.trim() ? 1 : 3) });
      return walk.nextNode();
    };
    const headings = [...document.querySelectorAll('.head-cell')]
      .map((c) => firstText(c))
      .filter(Boolean)
      .map((t) => ({ text: t.textContent.trim(), top: textRect(t, 0, t.textContent.length).top }));
    const bar = [...document.querySelector('[data-region="duplicates-bar"]').children].map((c) => ({
      what: c.textContent.trim(),
      top: c.getBoundingClientRect().top,
    }));
    const folders = [...document.querySelectorAll('.file-row .folder-col')].map((cell) => {
      const cs = getComputedStyle(cell);
      const r = cell.getBoundingClientRect();
      const inner = { left: r.left + parseFloat(cs.paddingLeft), right: r.right - parseFloat(cs.paddingRight) };
      const ell = cell.querySelector('.folder-ellipsis')?.getBoundingClientRect() ?? null;
      const text = firstText(cell.querySelector('bdi') ?? cell);
      const len = text.textContent.length;
      return {
        shown: text.textContent,
        path: cell.title,
        inner,
        ellipsis: ell && { left: ell.left, right: ell.right },
        first: textRect(text, 0, 1),
        last: textRect(text, len - 1, len),
      };
    });
    return { headings, bar, folders };
  });
  const tops = facts.headings.map((h) => h.top);
  assert.ok(Math.max(...tops) - Math.min(...tops) < 0.3, `heading texts on one line: ${JSON.stringify(facts.headings)}`);
  const barTops = facts.bar.map((b) => b.top);
  assert.ok(Math.max(...barTops) - Math.min(...barTops) < 12, `the bar on one line: ${JSON.stringify(facts.bar)}`);
  assert.equal(facts.folders.length, 2);
  for (const f of facts.folders) {
    const where = JSON.stringify(f);
    // The deep folders are far longer than the column: cut, with the end shown.
    assert.ok(f.ellipsis, `an ellipsis before the cut path: ${where}`);
    assert.ok(f.path.includes(f.shown.replace(/^…/, '')), where);
    assert.ok(f.ellipsis.left >= f.inner.left - 0.5, `ellipsis inside the cell: ${where}`);
    assert.ok(f.ellipsis.right <= f.first.left + 0.01, `the ellipsis ends before the first letter: ${where}`);
    assert.ok(f.first.left >= f.inner.left - 0.5 && f.last.right <= f.inner.right + 0.5, `the text inside the cell: ${where}`);
  }
  await page.locator('.file-row .check-box').first().click();
  await page.click('[data-view="all"]');
});

test('compact window 360 and 560 px: the transport buttons and the volume stay inside the window, apart, and the status bar clear of the grip', async () => {
  if ((await store('layout', 's.compactMode')) !== true) await page.click('[data-action="toggle-compact"]');
  await until(async () => (await store('layout', 's.compactMode')) === true, 'compact mode');
  const faults = [];
  for (const width of [360, 560, 241]) {
    await page.setViewportSize({ width, height: 560 });
    await settle();
    const t = await page.evaluate(() => {
      const row = document.querySelector('.waveform-player__transport');
      const box = (el) => {
        const r = el.getBoundingClientRect();
        return { left: r.left, right: r.right, width: r.width };
      };
      const shown = (el) => el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
      return {
        width: window.innerWidth,
        buttons: [...row.querySelectorAll('button')].map((b) => ({ title: b.title, ...box(b) })),
        volume: shown(row.querySelector('.volume input')) ? box(row.querySelector('.volume input')) : null,
        parts: [...row.children].filter(shown).map((c) => ({ name: c.className, ...box(c) })),
        grip: box(document.querySelector('.compact-resize-grip svg')),
        actions: [...document.querySelectorAll('[data-region="statusbar"] .status-bar-actions > *')].filter(shown).map((c) => ({ name: c.dataset.action ?? 'settings', ...box(c) })),
      };
    });
    // The grip in the window's corner stays clear of the status bar's buttons.
    for (const a of t.actions) if (a.right > t.grip.left + 0.5) faults.push(`${width}: ${a.name} under the resize grip`);
    for (const b of t.buttons) {
      if (b.left < -0.5 || b.right > t.width + 0.5) faults.push(`${width}: ${b.title} at ${b.left.toFixed(1)}…${b.right.toFixed(1)}`);
    }
    if (t.buttons.length !== 8) faults.push(`${width}: ${t.buttons.length} transport buttons`);
    if (width >= 360 && !t.volume) faults.push(`${width}: no volume slider`);
    if (t.volume && (t.volume.left < 0 || t.volume.right > t.width + 0.5)) faults.push(`${width}: volume at ${t.volume.left}…${t.volume.right}`);
    for (let i = 1; i < t.parts.length; i++) {
      if (t.parts[i].left < t.parts[i - 1].right - 0.5) faults.push(`${width}: ${t.parts[i - 1].name} over ${t.parts[i].name}`);
    }
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.click('[data-action="toggle-compact"]');
  await until(async () => (await store('layout', 's.compactMode')) === false, 'the normal window');
  assert.deepEqual(faults, []);
});

test('no ResizeObserver loop while the window, the compact window and the panels change size', async () => {
  // The compact thresholds fold the pills, drop the search and hide the bar;
  // the normal window folds its switches and its search.
  await page.click('[data-action="toggle-compact"]');
  await until(async () => (await store('layout', 's.compactMode')) === true, 'compact mode');
  for (const width of [700, 441, 440, 360, 321, 320, 251, 250, 241, 560, 1000]) {
    await page.setViewportSize({ width, height: 560 });
    await settle();
  }
  await page.click('[data-action="toggle-compact"]');
  await until(async () => (await store('layout', 's.compactMode')) === false, 'the normal window');
  for (const width of [1400, 1120, 1920, 1280]) {
    await page.setViewportSize({ width, height: 800 });
    await settle();
  }
  const errors = await windowErrors(page);
  assert.deepEqual(errors.filter((e) => /ResizeObserver loop/.test(e)), []);
});

const goView = async (view) => {
  await page.click(`[data-view="${view}"]`);
  await until(async () => (await page.locator('.file-list').getAttribute('data-duplicates')) === (view === 'duplicates' ? 'true' : null), view);
  await until(async () => (await page.locator('.file-list').getAttribute('data-loading')) === 'false', `${view} loaded`);
};

// Cells and headings whose text is cut: wider than their box, or, in the
// duplicates view, running under the sticky Folder column without an ellipsis.
function cutTexts(selector) {
  return page.evaluate((selector) => {
    const out = [];
    for (const el of document.querySelectorAll(selector)) {
      if (el.getClientRects().length === 0 || el.textContent.trim() === '') continue;
      const cs = getComputedStyle(el);
      const over = el.scrollWidth > el.clientWidth + 0.5;
      if (over && cs.textOverflow !== 'ellipsis') out.push(`${el.className}: "${el.textContent.trim()}" ${el.scrollWidth} > ${el.clientWidth}`);
      else if (over) out.push(`${el.className}: "${el.textContent.trim()}" cut with an ellipsis (${el.scrollWidth} > ${el.clientWidth})`);
    }
    return out;
  }, selector);
}

test('at 1280×800 the Added and Created texts are whole in both views and every density', async () => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await store('layout', '(s.showSidebar = true)');
  await store('layout', '(s.showInspector = false)');
  const faults = [];
  for (const view of ['all', 'duplicates']) {
    await goView(view);
    for (const density of ['compact', 'normal', 'large']) {
      await page.click(`[data-region="toolbar"] button[data-density="${density}"]`);
      await until(async () => (await page.locator('.file-list').getAttribute('data-density')) === density, density);
      await settle();
      // Scrolled so that the date columns are clear of the sticky folder column.
      await page.locator('.file-list__body').evaluate((el) => (el.scrollLeft = el.scrollWidth));
      await settle();
      const facts = await page.evaluate(() => ({
        cells: [...document.querySelectorAll('.file-row .cell.date')].map((c) => ({ text: c.textContent.trim(), need: c.scrollWidth, have: c.clientWidth })),
        column: getComputedStyle(document.querySelector('.file-list')).getPropertyValue('--date-col-w').trim(),
      }));
      if (facts.cells.length === 0) faults.push(`${view} ${density}: no date cells`);
      for (const c of facts.cells) if (c.need > c.have) faults.push(`${view} ${density}: "${c.text}" needs ${c.need} px of ${c.have} (${facts.column})`);
    }
  }
  await page.click('[data-region="toolbar"] button[data-density="normal"]');
  await page.locator('.file-list__body').evaluate((el) => (el.scrollLeft = 0));
  await goView('all');
  assert.deepEqual(faults, []);
});

test('duplicates view: a column under the sticky Folder column ends in an ellipsis at its edge, unscrolled and part way', async () => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await store('layout', '(s.showSidebar = true)');
  await store('layout', '(s.showInspector = false)');
  await goView('duplicates');
  const faults = [];
  for (const step of [0, 40, 95]) {
    await page.locator('.file-list__body').evaluate((el, step) => (el.scrollLeft = step), step);
    await settle();
    const f = await page.evaluate(() => {
      const edge = document.querySelector('.file-row .folder-col').getBoundingClientRect().left;
      const out = [];
      for (const c of document.querySelectorAll('.file-row .cell[data-col], .head-cell[data-col]')) {
        const r = c.getBoundingClientRect();
        if (r.width < 0.5 || c.classList.contains('folder-col') || c.dataset.col === 'folder') continue;
        if (['check', 'favorite', 'name', 'waveform', 'category'].includes(c.dataset.col)) continue;
        if (r.right > edge + 0.5 && r.left < edge) out.push(`${c.dataset.col} "${c.textContent.trim()}" runs under the folder column (${r.left.toFixed(0)}…${r.right.toFixed(0)}, edge ${edge.toFixed(0)})`);
        if (c.scrollWidth > c.clientWidth + 0.5 && getComputedStyle(c).textOverflow !== 'ellipsis') out.push(`${c.dataset.col} "${c.textContent.trim()}" cut without an ellipsis`);
      }
      return out;
    });
    faults.push(...f.map((x) => `scrolled ${step}: ${x}`));
  }
  await page.locator('.file-list__body').evaluate((el) => (el.scrollLeft = 0));
  await goView('all');
  assert.deepEqual(faults, []);
});

test('a sideways scroll belongs to its view: All starts at its left edge after the duplicates view, and each gets its own back', async () => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await store('layout', '(s.showSidebar = true)');
  await store('layout', '(s.showInspector = true)');
  await settle();
  const left = () => page.locator('.file-list__body').evaluate((el) => el.scrollLeft);
  const headerLeft = () => page.locator('.file-list__header').evaluate((el) => el.scrollLeft);
  const categoryInView = () =>
    page.evaluate(() => {
      const body = document.querySelector('.file-list__body').getBoundingClientRect();
      const r = document.querySelector('.file-row .category-col').getBoundingClientRect();
      return r.left >= body.left - 0.5 && r.right <= body.right;
    });
  await goView('all');
  await page.locator('.file-list__body').evaluate((el) => (el.scrollLeft = 0));
  await goView('duplicates');
  await page.locator('.file-list__body').hover();
  await page.mouse.wheel(2000, 0);
  await until(async () => (await left()) > 100, 'a sideways scroll in the duplicates view');
  const dupLeft = await left();
  await goView('all');
  await settle();
  assert.equal(await left(), 0, 'All starts at its left edge');
  assert.equal(await headerLeft(), 0, 'and so does its header');
  assert.ok(await categoryInView(), 'the category column in view in All');
  // A scroll of All's own, then there and back again.
  await page.locator('.file-list__body').hover();
  await page.mouse.wheel(60, 0);
  await until(async () => (await left()) > 0, 'a small sideways scroll in All');
  const allLeft = await left();
  await goView('duplicates');
  await settle();
  assert.equal(await left(), dupLeft, 'the duplicates view gets its own offset back');
  await goView('all');
  await settle();
  assert.equal(await left(), allLeft, 'All gets its own offset back');
  assert.equal(await headerLeft(), allLeft, 'with its header');
  await page.locator('.file-list__body').evaluate((el) => (el.scrollLeft = 0));
  await store('layout', '(s.showInspector = false)');
});

test('a press on the result count, the magnifier or the padding of the search field puts the caret in it: typing types, Space and Ctrl+A stay in the text', async () => {
  await page.setViewportSize({ width: 1280, height: 800 });
  const field = '[data-region="toolbar"] [data-control="search"]';
  await page.fill(field, 'a');
  await until(async () => (await store('files', 's.filters.search')) === 'a', 'the search applied');
  await page.waitForSelector('[data-control="search-count"]');
  for (const part of ['[data-control="search-count"]', '.toolbar-search-glass']) {
    await page.locator('.file-list__body').click({ position: { x: 5, y: 5 } });
    await page.evaluate(() => document.activeElement?.blur());
    assert.equal(await focused(), 'body');
    await page.click(`[data-region="toolbar"] ${part}`);
    assert.ok((await focused()).includes('toolbar-search-input'), `focus after a press on ${part}`);
    const selected = await store('selection', 's.selectedIds.size');
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Space');
    assert.equal(await playing() === 'true', false, `Space did not play after ${part}`);
    assert.equal(await store('selection', 's.selectedIds.size'), selected, `Ctrl+A selected no rows after ${part}`);
    assert.equal(await page.inputValue(field), ' ', `the typed space replaced the selected text after ${part}`);
    await page.fill(field, 'a');
  }
  await page.fill(field, '');
  await until(async () => (await store('files', 's.filters.search')) === '', 'the search cleared');
});

// Every text of the status bar: drawn whole (inside every box that clips it)
// or not drawn at all; never a part of it.
function statusTexts() {
  return page.evaluate(() => {
    const bar = document.querySelector('[data-region="statusbar"]');
    const out = [];
    const walk = document.createTreeWalker(bar, NodeFilter.SHOW_TEXT, { acceptNode: (n) => (n.textContent.trim() ? 1 : 3) });
    for (let t = walk.nextNode(); t; t = walk.nextNode()) {
      const el = t.parentElement;
      if (el.closest('.status-bar-path-text')) continue; // the path is cut at its start, with an ellipsis
      const range = document.createRange();
      range.selectNodeContents(t);
      const r = range.getBoundingClientRect();
      if (r.width === 0) continue;
      let seen = { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
      for (let a = el; a && a !== document.body; a = a.parentElement) {
        const cs = getComputedStyle(a);
        if (cs.overflowX === 'visible' && cs.overflowY === 'visible') continue;
        const c = a.getBoundingClientRect();
        seen = { left: Math.max(seen.left, c.left), right: Math.min(seen.right, c.right), top: Math.max(seen.top, c.top), bottom: Math.min(seen.bottom, c.bottom) };
      }
      const visW = Math.max(0, seen.right - seen.left);
      const visH = Math.max(0, seen.bottom - seen.top);
      out.push({ text: t.textContent.trim(), whole: visW >= r.width - 0.5 && visH >= r.height - 0.5, none: visW < 0.5 || visH < 0.5 });
    }
    return out;
  });
}

test('compact window 360 px: every status-bar text is whole or left out, with and without a scan', async () => {
  await page.fill('[data-region="toolbar"] [data-control="search"]', 'a');
  await until(async () => (await store('files', 's.filters.search')) === 'a', 'the search applied');
  await rowNamed(page, 'Snare Crack').click();
  await page.keyboard.press('Control+a');
  if ((await store('layout', 's.compactMode')) !== true) await page.click('[data-action="toggle-compact"]');
  await until(async () => (await store('layout', 's.compactMode')) === true, 'compact mode');
  const faults = [];
  for (const width of [360, 400, 441, 520]) {
    await page.setViewportSize({ width, height: 560 });
    await settle();
    const texts = await statusTexts();
    if (!texts.some((t) => t.whole && /\d/.test(t.text))) faults.push(`${width}: no number shown whole`);
    for (const t of texts) if (!t.whole && !t.none) faults.push(`${width}: "${t.text}" cut`);
  }
  // A scan's progress in the same bar.
  await store('folders', '(s.scanning = true, s.scanProgress = { scanned: 55000, total: 100000 }, true)');
  for (const width of [360, 300]) {
    await page.setViewportSize({ width, height: 560 });
    await settle();
    for (const t of await statusTexts()) if (!t.whole && !t.none) faults.push(`${width} scanning: "${t.text}" cut`);
  }
  await store('folders', '(s.scanning = false, s.scanProgress = { scanned: 0, total: 0 }, true)');
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.click('[data-action="toggle-compact"]');
  await until(async () => (await store('layout', 's.compactMode')) === false, 'the normal window');
  await page.fill('[data-region="toolbar"] [data-control="search"]', '');
  await until(async () => (await store('files', 's.filters.search')) === '', 'the search cleared');
  assert.deepEqual(faults, []);
});

test('the settings popover stays on its button through a scale step, and "+" stays under the pointer as the window grows', async () => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.click('[data-action="settings"]');
  await page.waitForSelector('[data-panel="settings"]');
  const facts = () =>
    page.evaluate(() => {
      const gear = document.querySelector('[data-action="settings"]').getBoundingClientRect();
      const panel = document.querySelector('[data-panel="settings"]').getBoundingClientRect();
      const plus = document.querySelector('[data-action="scale-up"]').getBoundingClientRect();
      return { gear, panel: { right: panel.right, bottom: panel.bottom }, plus: { x: plus.left + plus.width / 2, y: plus.top + plus.height / 2, w: plus.width, h: plus.height }, vw: innerWidth, vh: innerHeight };
    });
  const steps = [1, 1.1, 1.25, 1.5];
  for (let i = 0; i + 1 < steps.length; i++) {
    const before = await facts();
    // The window grows around its bottom-right corner and the page zooms:
    // a point moves on screen by its distance from that corner times the
    // step. The "+" must stay under a pointer left where it was.
    const [z1, z2] = [steps[i], steps[i + 1]];
    const dx = (before.vw - before.plus.x) * (z2 - z1);
    const dy = (before.vh - before.plus.y) * (z2 - z1);
    assert.ok(dx < (before.plus.w / 2) * z2 && dy < (before.plus.h / 2) * z2, `"+" moves ${dx.toFixed(1)}, ${dy.toFixed(1)} px from ${z1} to ${z2}`);
    await page.mouse.click(before.plus.x, before.plus.y);
    await until(async () => (await store('layout', 's.uiScale')) === z2, `scale ${z2}`);
    const after = await facts();
    assert.ok(Math.abs(after.panel.right - after.gear.right) < 1 && after.panel.bottom <= after.gear.top, 'the popover on its button');
  }
  await store('layout', '(s.uiScale = 1)');
  await page.keyboard.press('Escape');
  await page.mouse.click(5, 400);
  await until(async () => (await page.locator('[data-panel="settings"]').count()) === 0, 'the popover closed');
});

test('a row\'s tooltips and hint go while its context menu is open, and come back after', async () => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await goView('duplicates');
  const titled = () => page.evaluate(() => [...document.querySelectorAll('.file-row :is(.name-col, .folder-col, .comment-col)')].filter((c) => c.hasAttribute('title')).length);
  assert.ok((await titled()) > 0, 'rows carry tooltips');
  await page.locator('.file-row .name-col').first().click({ button: 'right' });
  await page.waitForSelector('[role="menu"]');
  assert.equal(await titled(), 0, 'no row tooltip while the menu is open');
  assert.equal(await page.locator('.ui-hint.ui-hint--visible').count(), 0, 'no hint card');
  await page.click('[data-control="duplicates-summary"]');
  await until(async () => (await page.locator('[role="menu"]').count()) === 0, 'the menu closed');
  await until(async () => (await titled()) > 0, 'the tooltips back');
  await goView('all');
});

test('light theme: text at 4.5:1 and disabled controls at 3:1 in the list, the duplicates view, the toolbar, the status bar and the player', async () => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await store('layout', '(s.showInspector = true)');
  if ((await page.locator('.volume').count()) === 0) await page.click('[data-action="toggle-waveform"]');
  await setTheme(page, 'light');
  const faults = [];
  for (const view of ['all', 'duplicates']) {
    await goView(view);
    await settle();
    const all = await contrastOfTexts();
    if (all.length < 20) faults.push(`${view}: only ${all.length} texts measured`);
    for (const t of all) {
      // A glyph that is the whole of its control (the favourite star) is a
      // graphic: 3:1, like a disabled control.
      const need = t.disabled || t.glyph ? 3 : 4.5;
      if (t.ratio < need) faults.push(`${view}: "${t.text}" (${t.where}${t.disabled ? ', disabled' : ''}) ${t.ratio.toFixed(2)}:1`);
    }
  }
  await setTheme(page, 'dark');
  await store('layout', '(s.showInspector = false)');
  await goView('all');
  assert.deepEqual([...new Set(faults)], []);
});
