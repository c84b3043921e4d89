// The body of an async function the desktop host runs inside its page once
// the page has loaded (TOLVY_SMOKE_SCRIPT); what it returns is logged as
// "tolvy smoke: ..." and checked by desktop_smoke.sh, which fills in the
// @...@ placeholders. Everything goes through the page's own bridge object.
const ipc = window.__TOLVY_IPC__;
const out = {};
const failed = (e) => 'rejected: ' + (e && e.message ? e.message : String(e));
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A command through the bridge, the host's command thread and the real core.
out.dbPath = await ipc.invoke('get_db_path', {}).catch(failed);

// Events sent one after another reach the page in that order.
const seen = [];
const unlisten = await ipc.listen('smoke-probe', (e) => seen.push(e.payload.n + ':' + e.payload.text));
await Promise.all(
  Array.from({ length: @EVENT_COUNT@ }, (_, n) =>
    ipc.invoke('plugin:event|emit', { event: 'smoke-probe', payload: { n, text: 'Окно ✓' } }),
  ),
);
for (let i = 0; i < 50 && seen.length < @EVENT_COUNT@; i++) await pause(100);
unlisten();
out.events = seen.join(',');

// What the window does not grant is refused; the policy blocks eval.
out.close = await ipc.invoke('plugin:window|close', {}).then(() => 'allowed', failed);
try {
  eval('1');
  out.eval = 'allowed';
} catch (e) {
  out.eval = 'blocked';
}

// The file-asset protocol: the whole file, one range, several ranges.
async function get(url, range) {
  const r = await fetch(url, range ? { headers: { Range: range } } : {});
  const body = await r.text();
  const type = r.headers.get('content-type') || '';
  if (type.startsWith('multipart/byteranges')) {
    const parts = (body.match(/Content-Range: bytes [0-9]+-[0-9]+/g) || []).map((p) => p.slice(21));
    return r.status + ' multipart ' + parts.join(' ');
  }
  return r.status + ' ' + (r.headers.get('content-range') || '-') + ' ' + body.length + ' ' + body.slice(0, 10);
}
const data = ipc.convertFileSrc(@SAMPLE_DATA@);
out.whole = await get(data).catch(failed);
out.range = await get(data, 'bytes=10-19').catch(failed);
out.multi = await get(data, 'bytes=0-1,5-6').catch(failed);
out.missing = await fetch(ipc.convertFileSrc(@SAMPLE_DATA@ + '.gone')).then((r) => r.status, failed);
// Without the token in its path the media origin refuses, and says so to the page.
out.untokened = await fetch(data.replace(/\/[0-9a-f]{64}\//, '/')).then((r) => r.status, failed);
out.scheme = await get('asset://localhost/' + encodeURIComponent(@SAMPLE_DATA@), 'bytes=10-19').catch(failed);

// The page's media element plays from the file's asset URL.
out.audio = await new Promise((resolve) => {
  const audio = new Audio();
  audio.addEventListener('loadedmetadata', () => resolve('duration ' + audio.duration));
  audio.addEventListener('error', () => resolve('error ' + (audio.error && audio.error.code)));
  setTimeout(() => resolve('timeout'), 10000);
  audio.src = ipc.convertFileSrc(@SAMPLE_WAV@);
});

// Window operations act on the real window, and the page hears its resizes.
const sizes = [];
const unlistenResize = await ipc.listen('tolvy://resize', (e) => sizes.push(e.payload.width + 'x' + e.payload.height));
async function resize(width, height) {
  await ipc.invoke('plugin:window|set_size', { value: { Physical: { width, height } } });
  for (let i = 0; i < 50 && !sizes.includes(width + 'x' + height); i++) await pause(100);
}
await resize(1250, 720);
const outer = await ipc.invoke('plugin:window|outer_size', {}).catch(failed);
out.outerSize = outer.width + 'x' + outer.height;
await resize(1200, 700);
unlistenResize();
out.resized = sizes.join(' ');
const monitor = await ipc.invoke('plugin:window|current_monitor', {}).catch(failed);
out.workArea = monitor && monitor.workArea ? monitor.workArea.size.width + 'x' + monitor.workArea.size.height : String(monitor);

// The page's colour scheme follows the frame: an explicit theme, and for
// "system" the desktop's own choice (the fake portal says light, then
// switches to dark), without a reload. The page's start-up applies its own
// theme first; wait for that so it cannot overtake these calls.
// A busy machine can take long to start the page: wait up to 30 s.
for (let i = 0; i < 600 && (document.body.getAttribute('style') || '').includes('background'); i++) await pause(50);
const schemeNow = () => (window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light');
async function schemeAfter(theme, want) {
  const answer = await ipc.invoke('set_window_theme', { theme }).catch(failed);
  for (let i = 0; i < 150 && schemeNow() !== want; i++) await pause(100);
  return answer === null ? schemeNow() : schemeNow() + '(' + answer + ')';
}
const schemes = [
  await schemeAfter('dark', 'dark'),
  await schemeAfter('light', 'light'),
  await schemeAfter('dark', 'dark'),
  await schemeAfter('system', 'light'),
];
for (let i = 0; i < 150 && schemeNow() !== 'dark'; i++) await pause(100);
schemes.push(schemeNow());
out.schemes = schemes.join(' ');
// The page's own "system" theme follows the same change.
out.pageTheme = document.documentElement.getAttribute('data-theme');

// Sizes and places are read and set in one unit: ten round trips leave the
// window where it was.
const rect = async () => {
  const s = await ipc.invoke('plugin:window|outer_size', {});
  const p = await ipc.invoke('plugin:window|outer_position', {});
  return [p.x, p.y, s.width, s.height];
};
const before = await rect();
for (let i = 0; i < 10; i++) {
  await ipc.invoke('plugin:window|set_size', { value: { Physical: await ipc.invoke('plugin:window|outer_size', {}) } });
  await pause(100);
  await ipc.invoke('plugin:window|set_position', { value: { Physical: await ipc.invoke('plugin:window|outer_position', {}) } });
  await pause(100);
}
out.drift = (await rect()).map((v, i) => v - before[i]).join(',');
// A minimum size larger than the screen (a high interface scale on a small
// monitor) is held to the work area: the window never outgrows the screen.
await ipc.invoke('plugin:window|set_min_size', { value: { Logical: { width: 2400, height: 1500 } } });
await pause(500);
const clamped = await ipc.invoke('plugin:window|outer_size', {});
out.minClamped = clamped.width + 'x' + clamped.height;
await ipc.invoke('plugin:window|set_min_size', { value: { Logical: { width: 1120, height: 500 } } });
await ipc.invoke('plugin:window|set_size', { value: { Physical: { width: 1200, height: 700 } } });
await ipc.invoke('plugin:window|set_position', { value: { Physical: { x: 200, y: 150 } } });
await pause(500);
out.regions = ['toolbar', 'sidebar', 'filelist', 'inspector', 'statusbar']
  .filter((r) => document.querySelector(`[data-region="${r}"]`))
  .join(',');

// The window never leaves the application's page.
location.href = 'file:///etc/hostname';
await pause(500);
out.stayed = location.href;

return JSON.stringify(out);
