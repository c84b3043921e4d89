// The page's side of the tooltip test (TOLVY_SMOKE_SCRIPT): scans the library
// folder the test registered, sorts the list by name, and reports where the
// first row's name cell and the status bar's Rescan button lie in the window.
// It goes on watching after its answer: each time the file menu opens, and
// each time Rescan comes back after a scan, it calls `get_db_path` (which
// the page never calls on its own), so the test sees the moment in the log.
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
const centre = (el) => {
  const box = el.getBoundingClientRect();
  return Math.round(box.left + Math.min(20, box.width / 2)) + ':' + Math.round(box.top + box.height / 2);
};

// The theme the test asked for, through the page's own button.
await until(() => document.querySelector('[data-action="toggle-theme"]') !== null);
if (document.querySelector('[data-action="toggle-theme"]').dataset.shownTheme !== '@THEME@') {
  document.querySelector('[data-action="toggle-theme"]').click();
}
await ipc.invoke('scan_folder', { folderId: 1 });
out.listed = (await until(() => rows().length === @FILE_COUNT@)) ? rows().length : 'only ' + rows().length;
await until(() => document.querySelector('[data-action="rescan"]') !== null);
document.querySelector('.head-cell[data-col="name"]').click();
await until(() => rows().length > 0 && name(rows()[0]) === 'a_tone');
out.name = centre(rows()[0].querySelector('.name-col'));
out.nameTitle = rows()[0].querySelector('.name-col').getAttribute('title');
out.rescan = centre(document.querySelector('[data-action="rescan"]'));

let menuOpen = false;
let scanning = false;
setInterval(() => {
  const open = document.querySelector('[data-panel="file-menu"]') !== null;
  if (open && !menuOpen) ipc.invoke('get_db_path', {}).catch(() => {});
  menuOpen = open;
  const cancel = document.querySelector('[data-action="cancel-scan"]') !== null;
  if (scanning && !cancel) ipc.invoke('get_db_path', {}).catch(() => {});
  scanning = cancel;
}, 20);
return JSON.stringify(out);
