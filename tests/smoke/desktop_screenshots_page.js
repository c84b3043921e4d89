// The page's side of desktop_screenshots.sh (TOLVY_SMOKE_SCRIPT): sets each
// state through the page's own controls and, once it shows, calls the host
// with `get_db_path` and waits until the script has taken the screenshot
// (it then makes the file ACK/N, fetched through the file-asset origin).
// The @...@ placeholders are filled in by the script.
const ipc = window.__TOLVY_IPC__;
const THEME = @THEME@;
const SCALE = @SCALE@;
const NAMES = @NAMES@;
const SIZES = @SIZES@;
const COMPACT = @COMPACT@;
const ACK = @ACK@;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const $ = (selector) => document.querySelector(selector);
const list = () => $('[data-region="filelist"]');
const rows = () => Number(list()?.dataset.rows);
async function until(test, what, ms = 60000) {
  for (let waited = 0; waited < ms; waited += 50) {
    if (await test()) return;
    await pause(50);
  }
  throw new Error('timed out waiting for ' + what);
}
const win = (cmd, args = {}) => ipc.invoke('plugin:window|' + cmd, args);

let taken = 0;
async function shot(name) {
  if (NAMES[taken] !== name) throw new Error(`shot ${taken} is ${name}, the script expects ${NAMES[taken]}`);
  await pause(450);
  await ipc.invoke('get_db_path', {});
  const ack = ipc.convertFileSrc(`${ACK}/${taken}`);
  await until(async () => (await fetch(ack, { cache: 'no-store' }).catch(() => null))?.ok, 'the screenshot ' + name, 30000);
  taken++;
}

// A key press as the keyboard gives it, to the focused element.
function press(code, key, mods = {}) {
  const target = document.activeElement || document.body;
  const init = { bubbles: true, cancelable: true, code, key, ...mods };
  target.dispatchEvent(new KeyboardEvent('keydown', init));
  target.dispatchEvent(new KeyboardEvent('keyup', init));
}

// A left click at a point of an element, with the modifiers held.
function clickAt(element, dx, dy, mods = {}) {
  const box = element.getBoundingClientRect();
  const clientX = box.left + Math.min(dx, box.width - 1);
  const clientY = box.top + Math.min(dy, box.height - 1);
  const target = document.elementFromPoint(clientX, clientY) || element;
  const init = { bubbles: true, cancelable: true, button: 0, clientX, clientY, view: window, ...mods };
  target.dispatchEvent(new MouseEvent('mousedown', { ...init, buttons: 1 }));
  target.dispatchEvent(new MouseEvent('mouseup', init));
  target.dispatchEvent(new MouseEvent('click', init));
}

async function shownScale() {
  const title = await win('title');
  return title === 'Tolvy' ? 1 : Number(/\[(\d+)%\]/.exec(title)?.[1] ?? 100) / 100;
}

// Sizes the window to WIDTH x HEIGHT page pixels at the top left of the
// screen; a window that is still held by its minimum size is asked again.
async function sizeWindow(width, height) {
  const want = { width: Math.round(width * SCALE), height: Math.round(height * SCALE) };
  await until(async () => {
    await win('set_size', { value: { Physical: want } });
    await win('set_position', { value: { Physical: { x: 0, y: 0 } } });
    const got = await win('outer_size');
    return got.width === want.width && got.height === want.height;
  }, `a ${want.width} x ${want.height} window`, 10000);
  await until(() => Math.abs(window.innerWidth - width) <= 1, `a ${width} px wide page`, 10000);
  await pause(300);
}

async function view(name) {
  $(`[data-view="${name}"]`).click();
  const duplicates = name === 'duplicates';
  const want = { all: 20, duplicates: 5, missing: 0 }[name];
  await until(
    () => ($('.file-list')?.dataset.duplicates === 'true') === duplicates && list()?.dataset.loading === 'false' && rows() === want,
    'the ' + name + ' view',
  );
  await pause(200);
}

async function setPanel(panel, shown) {
  const toggle = $(`[data-action="toggle-${panel}"]`);
  if (toggle && (toggle.getAttribute('aria-pressed') === 'true') !== shown) {
    toggle.click();
    await pause(250);
  }
}

await until(() => list() && document.documentElement.getAttribute('data-theme'), 'the page');
await until(() => rows() === 20, 'the library');

// A compact window left from an earlier run goes back to normal first.
if ($('.app')?.dataset.compact === 'true') {
  $('[data-action="toggle-compact"]').click();
  await until(() => $('.app')?.dataset.compact === 'false', 'the normal window');
  await pause(300);
}

// The theme through the frame's theme button, the scale through its shortcut.
for (let i = 0; i < 4 && document.documentElement.getAttribute('data-theme') !== THEME; i++) {
  $('[data-action="toggle-theme"]').click();
  await pause(300);
}
if (document.documentElement.getAttribute('data-theme') !== THEME) throw new Error('the theme stays ' + document.documentElement.getAttribute('data-theme'));
press('Digit0', '0', { ctrlKey: true });
await until(async () => (await shownScale()) === 1, 'the scale 100 %', 10000);
for (let shown = 1; shown < SCALE; ) {
  const before = shown;
  press('Equal', '=', { ctrlKey: true });
  await until(async () => (shown = await shownScale()) !== before, 'a scale step', 10000);
}
await pause(300);

for (const [width, height] of SIZES) {
  const tag = `${width}x${height}-${THEME}-${Math.round(SCALE * 100)}`;
  await sizeWindow(width, height);
  await setPanel('sidebar', true);
  await setPanel('waveform', true);
  await setPanel('inspector', false);
  await view('all');
  await until(() => rows() === 20 && $('.file-row[data-index="4"]'), 'the rows');
  clickAt($('.file-row[data-index="2"]'), 200, 8);
  await pause(150);
  clickAt($('.file-row[data-index="4"]'), 200, 8, { shiftKey: true });
  await shot(`view-list-${tag}`);
  await view('duplicates');
  // The first copy checked; a click that lands while the rows are still
  // being laid out is given again.
  await until(() => {
    if ($('.file-row .check-box[aria-checked="true"]')) return true;
    clickAt($('.file-row .check-col'), 6, 8);
    return false;
  }, 'a checked copy', 10000);
  await shot(`view-duplicates-${tag}`);
  const body = $('.file-list__body');
  body.scrollLeft = body.scrollWidth;
  await shot(`view-duplicates-scrolled-${tag}`);
  body.scrollLeft = 0;
  await view('missing');
  await shot(`view-missing-${tag}`);
}

await view('all');
await sizeWindow(1280, 800);
$('[data-action="toggle-compact"]').click();
// Without a window manager the window never reports "always on top": the page's own flag tells.
await until(() => $('.app')?.dataset.compact === 'true', 'compact mode');
await pause(500);
await pause(300);
for (const width of COMPACT) {
  await sizeWindow(width, 560);
  await until(() => $('.file-row[data-index="1"]'), 'a row');
  // A synthetic click moves no focus: the search field typed into at the
  // last width lets go of it, so that Ctrl+A selects rows, not its text.
  document.activeElement?.blur?.();
  clickAt($('.file-row[data-index="1"]'), 120, 6);
  press('KeyA', 'a', { ctrlKey: true });
  const search = $('[data-region="toolbar"] [data-control="search"]');
  if (search && search.value !== 's') {
    search.focus();
    search.value = 's';
    search.dispatchEvent(new Event('input', { bubbles: true }));
    await pause(400);
  }
  await shot(`view-compact-${width}-${THEME}-${Math.round(SCALE * 100)}`);
}
$('[data-action="toggle-compact"]')?.click();
await pause(500);
return 'done';
