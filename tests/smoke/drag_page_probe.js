// The page's side of the drag-out test (TOLVY_SMOKE_SCRIPT): scans the
// library folder the test registered, sorts the list by name, plays one file
// in the waveform player from the desktop's audio origin, and reports where
// the rows lie in the window so the test can press, move and release on them.
const ipc = window.__TOLVY_IPC__;
const out = {};
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const rows = () => [...document.querySelectorAll('.file-row')].sort((a, b) => a.dataset.index - b.dataset.index);
const name = (row) => row.querySelector('.name-col')?.textContent?.trim();
async function until(test, ms = 60000) {
  for (let waited = 0; waited < ms; waited += 100) {
    if (test()) return true;
    await pause(100);
  }
  return false;
}

const played = [];
let refused = '';
const play = HTMLMediaElement.prototype.play;
HTMLMediaElement.prototype.play = function (...args) {
  if (!played.includes(this)) played.push(this);
  const started = play.apply(this, args);
  if (started && started.catch) started.catch((e) => (refused = String(e && e.message ? e.message : e)));
  return started;
};

await ipc.invoke('scan_folder', { folderId: 1 });
out.listed = (await until(() => rows().length === @FILE_COUNT@)) ? rows().length : 'only ' + rows().length;
document.querySelector('.head-cell[data-col="name"]').click();
await until(() => rows().length > 0 && name(rows()[0]) === 'a_tone');
out.order = rows().map(name).join(',');

// The player: the last row, paused after selection, then played for real.
const player = document.querySelector('[data-region="player"]');
rows()[rows().length - 1].click();
out.ready = (await until(() => player.dataset.ready === 'true', 30000)) ? 'ready' : 'not ready';
document.querySelector('[data-control="play"]').click();
await until(() => played.length > 0 && played[played.length - 1].currentTime > 0.3, 20000);
const media = played[played.length - 1];
out.player =
  media && media.currentTime > 0.3
    ? 'played'
    : media
      ? `silent t=${media.currentTime} paused=${media.paused} state=${media.readyState} error=${media.error && media.error.code} refused=${refused}`
      : 'no media element played';
const fetched = performance.getEntriesByType('resource').map((e) => e.name).filter((u) => u.includes('e_tone.wav'));
out.audioOrigin = fetched.some((u) => u.startsWith('http://127.0.0.1:')) ? 'loopback' : fetched.join(' ') || 'none';
if (player.dataset.playing === 'true') document.querySelector('[data-control="play"]').click();
await pause(300);

// Where each row's name cell lies in the window, for the pointer.
out.rows = rows()
  .map((row) => {
    const box = row.querySelector('.name-col').getBoundingClientRect();
    return name(row) + ':' + Math.round(box.left + 20) + ':' + Math.round(box.top + box.height / 2);
  })
  .join(' ');
return JSON.stringify(out);
