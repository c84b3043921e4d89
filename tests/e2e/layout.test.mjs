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
// tooltips go while a menu is open, and both themes hold the token table.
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

// The window the loopback host simulates: its outer rectangle, in screen
// pixels, with the page filling it (no frame).
async function simWindow() {
  const pos = await call('plugin:window|outer_position', { label: 'main' });
  const size = await call('plugin:window|outer_size', { label: 'main' });
  return { ...pos, ...size, right: pos.x + size.width, bottom: pos.y + size.height };
}

test('the scale stepper stays under the pointer through every step, wherever the window stands and whichever way it grows', async () => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await store('layout', '(s.uiScale = 1)');
  await until(async () => (await call('plugin:window|title', { label: 'main' })) === 'Tolvy', 'scale 1 applied');
  // On the simulated 1920 × 1040 work area: a 1200 × 700 window in each
  // corner and in the middle. In a corner the window cannot grow around its
  // bottom-right corner and grows away from the screen's edges instead.
  const places = { 'top-left': [0, 0], 'top-right': [720, 0], 'bottom-left': [0, 340], 'bottom-right': [720, 340], middle: [360, 170] };
  const faults = [];
  for (const [name, [x, y]] of Object.entries(places)) {
    await call('plugin:window|set_size', { label: 'main', value: { Physical: { width: 1200, height: 700 } } });
    await call('plugin:window|set_position', { label: 'main', value: { Physical: { x, y } } });
    await page.click('[data-action="settings"]');
    await page.waitForSelector('[data-panel="settings"]');
    // Three presses up, three down, each where the pointer was left.
    const steps = [['scale-up', 1.1], ['scale-up', 1.25], ['scale-up', 1.5], ['scale-down', 1.25], ['scale-down', 1.1], ['scale-down', 1]];
    for (const [button, scale] of steps) {
      const win = await simWindow();
      const zoom = await store('layout', 's.uiScale');
      const box = await page.locator(`[data-action="${button}"]`).boundingBox();
      const vw = page.viewportSize().width;
      const vh = page.viewportSize().height;
      // Where the press lands on the screen: the page scaled by the zoom,
      // its right and bottom edges on the window's.
      const point = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
      const screen = { x: win.right - (vw - point.x) * zoom, y: win.bottom - (vh - point.y) * zoom };
      await page.mouse.click(point.x, point.y);
      await until(async () => (await store('layout', 's.uiScale')) === scale, `${name}: scale ${scale}`);
      await until(async () => (await call('plugin:window|title', { label: 'main' })) === (scale === 1 ? 'Tolvy' : `Tolvy [${Math.round(scale * 100)}%]`), `${name}: ${scale} applied`);
      await page.waitForTimeout(50);
      // The same spot of the screen, in the page after the step.
      const now = await simWindow();
      const there = { x: vw - (now.right - screen.x) / scale, y: vh - (now.bottom - screen.y) / scale };
      const under = await page.evaluate(([px, py]) => {
        const el = document.elementFromPoint(px, py);
        return el?.closest('[data-action]')?.dataset.action ?? el?.className ?? null;
      }, [there.x, there.y]);
      const moved = `window ${win.x},${win.y} ${win.width}×${win.height} → ${now.x},${now.y} ${now.width}×${now.height}`;
      if (under !== button) faults.push(`${name}, ${button} to ${scale}: the pointer is now over ${under} (${moved}): ${JSON.stringify({ point, there, box: await page.locator(`[data-action="${button}"]`).boundingBox(), tr: await page.locator('[data-panel="settings"]').evaluate((e) => e.style.transform), step: await store('layout', 's.lastScaleStep') })}`);
    }
    await page.mouse.click(5, 400);
    await until(async () => (await page.locator('[data-panel="settings"]').count()) === 0, 'the popover closed');
  }
  await call('plugin:window|set_position', { label: 'main', value: { Physical: { x: 360, y: 170 } } });
  assert.deepEqual(faults, []);
  assert.ok(!requests.some((u) => u.includes('/ipc/get_db_path')), 'the database never revealed');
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

// The token table of the page's style: every token that does not depend on
// the theme, and the 46 of each theme, as the design gives them. Each value is
// compared as the browser resolves it (a colour, a shadow, a length), so a
// spelling such as ".52" for "0.52" does not matter.
const FIXED = {
  '--accent': '#0a84ff',
  '--control-radius': '6px',
  '--sidebar-w': '234px',
  '--inspector-w': '304px',
  '--transport-h': '40px',
  '--toolbar-h': '52px',
  '--filter-h': '44px',
  '--status-h': '28px',
};
const THEMES = {
  '--toolbar-bg': ['rgba(46, 46, 48, .82)', 'rgba(245, 245, 247, .86)'],
  '--sidebar-bg': ['rgba(38, 38, 40, .64)', 'rgba(238, 239, 242, .72)'],
  '--content-bg': ['#1e1e1f', '#ffffff'],
  '--filter-bg': ['rgba(40, 40, 42, .9)', 'rgba(248, 248, 250, .9)'],
  '--status-bg': ['rgba(38, 38, 40, .92)', 'rgba(244, 244, 246, .92)'],
  '--player-bg': ['#232325', '#fbfbfd'],
  '--text': ['rgba(255, 255, 255, .92)', 'rgba(0, 0, 0, .86)'],
  '--text-2': ['rgba(255, 255, 255, .56)', 'rgba(0, 0, 0, .52)'],
  '--text-3': ['rgba(255, 255, 255, .36)', 'rgba(0, 0, 0, .34)'],
  '--text-4': ['rgba(255, 255, 255, .28)', 'rgba(0, 0, 0, .26)'],
  '--text-head': ['rgba(255, 255, 255, .46)', 'rgba(0, 0, 0, .42)'],
  '--hair': ['rgba(255, 255, 255, .1)', 'rgba(0, 0, 0, .09)'],
  '--hair-strong': ['rgba(255, 255, 255, .16)', 'rgba(0, 0, 0, .14)'],
  '--row-alt': ['rgba(255, 255, 255, .028)', 'rgba(0, 0, 0, .025)'],
  '--row-hover': ['rgba(255, 255, 255, .05)', 'rgba(0, 0, 0, .045)'],
  '--sel-list': ['rgba(10, 132, 255, .3)', 'rgba(10, 132, 255, .14)'],
  '--sel-side': ['rgba(10, 132, 255, .26)', 'rgba(10, 132, 255, .14)'],
  '--eq-bar': ['#30d158', '#34c759'],
  '--count-num': ['#409cff', '#0a84ff'],
  '--ctl-bg': ['#2c2c2e', '#ffffff'],
  '--ctl-bg-2': ['rgba(255, 255, 255, .07)', 'rgba(0, 0, 0, .045)'],
  '--ctl-border': ['rgba(255, 255, 255, .14)', 'rgba(0, 0, 0, .16)'],
  '--ctl-shadow': ['0 1px 1.5px rgba(0, 0, 0, .3), inset 0 .5px 0 rgba(255, 255, 255, .08)', '0 1px 1.5px rgba(0, 0, 0, .1), inset 0 0 0 .5px rgba(0, 0, 0, .04)'],
  '--glyph': ['rgba(255, 255, 255, .72)', 'rgba(0, 0, 0, .62)'],
  '--glyph-active': ['#ffffff', '#0a84ff'],
  '--dup-green': ['#30d158', '#34c759'],
  '--dup-yellow': ['#ffd60a', '#ffcc00'],
  '--dup-green-row': ['rgba(48, 209, 88, .11)', 'rgba(52, 199, 89, .1)'],
  '--dup-green-row-alt': ['rgba(48, 209, 88, .22)', 'rgba(52, 199, 89, .2)'],
  '--dup-yellow-row': ['rgba(255, 214, 10, .1)', 'rgba(255, 204, 0, .14)'],
  '--dup-yellow-row-alt': ['rgba(255, 214, 10, .2)', 'rgba(255, 204, 0, .28)'],
  '--dup-hover-ring': ['rgba(255, 255, 255, .46)', 'rgba(0, 0, 0, .36)'],
  '--dup-group-line': ['rgba(255, 255, 255, .16)', 'rgba(0, 0, 0, .18)'],
  '--warn': ['#e0913b', '#e0913b'],
  '--toast-error': ['#f2555a', '#d02832'],
  '--toast-success': ['#4ec06a', '#12864a'],
  '--toast-text': ['#e9e9ea', '#1b1c1e'],
  '--toast-bg': ['rgba(32, 33, 36, .92)', 'rgba(255, 255, 255, .94)'],
  '--toast-border': ['rgba(255, 255, 255, .1)', 'rgba(0, 0, 0, .09)'],
  '--toast-shadow': ['0 14px 44px rgba(0, 0, 0, .5)', '0 14px 38px rgba(0, 0, 0, .16)'],
  '--scrim': ['rgba(0, 0, 0, .4)', 'rgba(0, 0, 0, .14)'],
  '--sheet-bg': ['#232325', '#f5f5f6'],
  '--sheet-border': ['rgba(255, 255, 255, .1)', 'rgba(0, 0, 0, .12)'],
  '--sheet-shadow': ['0 18px 48px rgba(0, 0, 0, .5), 0 2px 6px rgba(0, 0, 0, .3)', '0 18px 48px rgba(0, 0, 0, .16), 0 2px 6px rgba(0, 0, 0, .08)'],
  '--warn-tint': ['rgba(224, 145, 59, .17)', 'rgba(224, 145, 59, .15)'],
  '--warn-ink': ['#f0a553', '#9e5810'],
};

// What the page's token resolves to and what the table's value resolves to,
// each through the same property of a probe element.
function resolvedTokens(table) {
  return page.evaluate((table) => {
    const probe = document.createElement('div');
    probe.style.position = 'absolute';
    document.body.append(probe);
    const property = (token, value) =>
      /shadow/.test(token) ? 'box-shadow' : /^#|^rgba?\(|^var\(--accent\)$/.test(value) ? 'color' : 'width';
    const resolve = (prop, value) => {
      probe.style.setProperty(prop, 'initial');
      probe.style.setProperty(prop, value);
      return getComputedStyle(probe).getPropertyValue(prop);
    };
    const out = { scheme: getComputedStyle(document.documentElement).colorScheme, tokens: [] };
    for (const [token, expected] of Object.entries(table)) {
      const prop = property(token, expected);
      out.tokens.push({ token, page: resolve(prop, `var(${token})`), table: resolve(prop, expected) });
    }
    // The accent as three numbers, for its tints.
    out.tokens.push({ token: '--accent-rgb', page: resolve('color', 'rgb(var(--accent-rgb))'), table: resolve('color', 'rgb(10, 132, 255)') });
    probe.remove();
    return out;
  }, table);
}

test('both themes hold the token table: every theme token, the accent and the sizes as the design gives them', async () => {
  const faults = [];
  for (const [i, theme] of ['dark', 'light'].entries()) {
    await setTheme(page, theme);
    const table = { ...FIXED, ...Object.fromEntries(Object.entries(THEMES).map(([k, v]) => [k, v[i]])) };
    const got = await resolvedTokens(table);
    if (got.scheme !== theme) faults.push(`${theme}: color-scheme ${got.scheme}`);
    assert.equal(got.tokens.length, Object.keys(FIXED).length + 46 + 1);
    for (const t of got.tokens) if (t.page !== t.table || t.page === '') faults.push(`${theme} ${t.token}: ${t.page} (table: ${t.table})`);
  }
  await setTheme(page, 'dark');
  assert.deepEqual(faults, []);
});
