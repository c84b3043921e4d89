// The body of an async function the desktop host runs inside its page once
// the page has loaded (TOLVY_SMOKE_SCRIPT); long_answer.sh compares what it
// returns with what the loopback host answers for the same calls.
const ipc = window.__TOLVY_IPC__;
const sha256 = async (text) =>
  Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text))))
    .map((b) => b.toString(16).padStart(2, '0'))
    .join('');
const out = {};

// The answer's text as the host hands it to the page, through the message
// handler the page's bridge uses: [ok, the JSON text].
const handler = window.webkit.messageHandlers.tolvy;
const raw = await handler.postMessage(JSON.stringify({ cmd: 'get_files', args: { filters: {} } }));
out.rawOk = raw[0];
out.rawBytes = new TextEncoder().encode(raw[1]).length;
out.rawSha = await sha256(raw[1]);

// The value the page's bridge resolves with, and the error it rejects with.
const rows = await ipc.invoke('get_files', { filters: {} });
out.rows = rows.length;
out.valueSha = await sha256(JSON.stringify(rows));
out.error = await ipc.invoke('get_files', { filters: 5 }).then(
  () => 'resolved',
  (e) => JSON.stringify(e),
);
return JSON.stringify(out);
