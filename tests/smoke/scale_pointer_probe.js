// The page's side of scale_pointer.sh (TOLVY_SMOKE_SCRIPT): puts the window
// at @X@,@Y@ at 1200 × 700, opens the settings popover and answers where
// "+" of the interface scale lies, relative to the window's top-left corner.
const ipc = window.__TOLVY_IPC__;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const win = (cmd, value) => ipc.invoke('plugin:window|' + cmd, value === undefined ? { label: 'main' } : { label: 'main', value });
for (let i = 0; i < 600 && !document.querySelector('[data-action="settings"]'); i++) await pause(100);
await win('set_size', { Physical: { width: 1200, height: 700 } });
await win('set_position', { Physical: { x: @X@, y: @Y@ } });
for (let i = 0; i < 100 && innerWidth !== 1200; i++) await pause(100);
document.querySelector('[data-action="settings"]').click();
for (let i = 0; i < 100 && !document.querySelector('[data-action="scale-up"]'); i++) await pause(50);
await pause(300);
const plus = document.querySelector('[data-action="scale-up"]').getBoundingClientRect();
const outer = await win('outer_position');
const inner = await win('inner_position');
const x = Math.round(inner.x - outer.x + plus.left + plus.width / 2);
const y = Math.round(inner.y - outer.y + plus.top + plus.height / 2);
return `plus=${x}:${y} scale=${document.querySelector('[data-action="scale-list"]').textContent.trim()}`;
