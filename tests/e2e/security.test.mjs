// The loopback host refuses whatever does not come from its own page: no
// token, another Host, a foreign Origin or site. A refused request changes
// nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { startTolvy, rawRequest, TOLVY_BIN } from './support.mjs';

let host;

before(async () => {
  host = await startTolvy();
});

after(async () => {
  await host?.stop();
});

function ipc(name, args, headers = {}) {
  return rawRequest(host, {
    method: 'POST',
    path: `/ipc/${encodeURIComponent(name)}`,
    headers: { 'Content-Type': 'application/json', ...headers },
    body: JSON.stringify(args),
  });
}

const bearer = () => ({ Authorization: `Bearer ${host.token}` });

async function storedTheme() {
  const r = await ipc('get_setting', { key: 'theme' }, bearer());
  assert.equal(r.status, 200);
  return JSON.parse(r.body);
}

test('a call with the token reaches the core', async () => {
  const r = await ipc('set_setting', { key: 'theme', value: 'dark' }, bearer());
  assert.equal(r.status, 200);
  assert.equal(r.body, 'null');
  assert.equal(await storedTheme(), 'dark');
  assert.equal(r.headers['access-control-allow-origin'], undefined);
});

test('refused requests get 403 and change nothing', async () => {
  const cases = [
    ['no token', {}],
    ['a wrong token', { Authorization: 'Bearer 00' + host.token.slice(2) }],
    ['the token in a foreign cookie name', { Cookie: `tolvy_token_1=${host.token}` }],
    ['a foreign Origin', { ...bearer(), Origin: 'http://evil.example' }],
    ['another port as Origin', { ...bearer(), Origin: `http://127.0.0.1:${host.port + 1}` }],
    ['a null Origin', { ...bearer(), Origin: 'null' }],
    ['a cross-site fetch', { ...bearer(), 'Sec-Fetch-Site': 'cross-site' }],
    ['another Host', { ...bearer(), Host: `evil.example:${host.port}` }],
    ['localhost as Host', { ...bearer(), Host: `localhost:${host.port}` }],
  ];
  for (const [name, headers] of cases) {
    const r = await ipc('set_setting', { key: 'theme', value: 'light' }, headers);
    assert.equal(r.status, 403, name);
    assert.equal(r.headers['access-control-allow-origin'], undefined, name);
  }
  assert.equal(await storedTheme(), 'dark');
});

test('the page, its event stream and the files are refused without the token', async () => {
  for (const path of ['/', '/index.html', '/events', '/__tolvy/bridge.js', `/__tolvy/asset/${encodeURIComponent('/etc/hostname')}`]) {
    const r = await rawRequest(host, { path });
    assert.equal(r.status, 403, path);
  }
});

test('the first page load hands out the token as a same-site cookie', async () => {
  const r = await rawRequest(host, { path: `/?token=${host.token}` });
  assert.equal(r.status, 200);
  const cookie = r.headers['set-cookie']?.[0] ?? '';
  assert.match(cookie, new RegExp(`^tolvy_token_${host.port}=${host.token};`));
  assert.match(cookie, /HttpOnly/);
  assert.match(cookie, /SameSite=Strict/);
  assert.match(r.headers['content-security-policy'], /script-src 'self';/);
  assert.match(r.body, /<script src="\/__tolvy\/bridge\.js"><\/script>/);
  const withCookie = await ipc('get_setting', { key: 'theme' }, { Cookie: `tolvy_token_${host.port}=${host.token}` });
  assert.equal(withCookie.status, 200);
});

test('a port that is taken stops start-up with the start-up failure text', async () => {
  // No core file from the abort.
  const proc = spawn('bash', ['-c', 'ulimit -c 0; exec "$0" --serve --port "$1"', TOLVY_BIN, String(host.port)], {
    env: { ...process.env, HOME: host.dir, XDG_DATA_HOME: `${host.dir}/data`, XDG_CONFIG_HOME: `${host.dir}/config` },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  proc.stdout.on('data', (d) => (stdout += d));
  proc.stderr.on('data', (d) => (stderr += d));
  const [code, signal] = await new Promise((r) => proc.on('exit', (c, s) => r([c, s])));
  assert.equal(signal, 'SIGABRT', `exit ${code}, stderr: ${stderr}`);
  assert.equal(stdout, '');
  assert.match(stderr, new RegExp(`^Не удалось запустить приложение \\(локальный HTTP-хост Tolvy\\): cannot listen on 127\\.0\\.0\\.1:${host.port}: \\S`, 'm'));
});
