// The body of an async function the desktop host runs inside its page once
// the page has loaded (TOLVY_SMOKE_SCRIPT); long_answer.sh compares what it
// returns with what the loopback host answers for the same calls.
const ipc = window.__TOLVY_IPC__;
const sha256 = async (text) =>
  Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text))))
    .map((b) => b.toString(16).padStart(2, '0'))
    .join('');
const out = {};

// The answer's text as the host hands it to the page: a long one is kept
// for one fetch from the window's loopback listener and the message handler
// answers [ok, null, its URL]; a short one comes through the handler itself
// as [ok, the JSON text].
const handler = window.webkit.messageHandlers.tolvy;
const raw = await handler.postMessage(JSON.stringify({ cmd: 'get_files', args: { filters: {} } }));
out.rawOk = raw[0];
out.fetched = raw.length === 3 && raw[1] === null && typeof raw[2] === 'string' && raw[2].startsWith('http://127.0.0.1:');
let text = raw[1];
if (out.fetched) {
  text = await (await fetch(raw[2], { cache: 'no-store' })).text();
  // Served once: the same URL again is not found.
  out.again = (await fetch(raw[2], { cache: 'no-store' })).status;
}
out.rawBytes = new TextEncoder().encode(text).length;
out.rawSha = await sha256(text);
const short = await handler.postMessage(JSON.stringify({ cmd: 'get_files', args: { filters: 5 } }));
out.shortInline = short.length === 2 && short[0] === false && typeof short[1] === 'string';

// The value the page's bridge resolves with, and the error it rejects with.
const rows = await ipc.invoke('get_files', { filters: {} });
out.rows = rows.length;
out.valueSha = await sha256(JSON.stringify(rows));
out.error = await ipc.invoke('get_files', { filters: 5 }).then(
  () => 'resolved',
  (e) => JSON.stringify(e),
);
return JSON.stringify(out);
