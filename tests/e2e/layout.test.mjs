// The page on a desktop, in headless Chromium against `tolvy --serve`: the UI
// face ships with the page and nothing comes from elsewhere; the search field
// stays whole inside the window at every compact width and the status bar's
// blocks never overlap, in the compact and the normal window; the tag picker
// takes the keyboard in both its variants; a mouse click on a button leaves
// Space to the player; the duplicates view keeps the check box, the name and
// the folder in view while it scrolls sideways.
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
  await until(async () => (await store('files', 's.selectedIds.size')) > 1, 'a selection');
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
  await until(async () => (await store('files', 's.duplicateChecks.size')) === 1, 'one copy checked');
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
  await until(async () => (await store('files', 's.duplicateChecks.size')) === 1, 'one copy checked');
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
