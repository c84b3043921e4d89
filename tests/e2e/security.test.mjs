// The loopback host refuses whatever does not come from its own page: no
// capability prefix or Bearer token, another Host, a foreign Origin or site.
// A refused request changes nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import http from 'node:http';
import net from 'node:net';
import { startTolvy, rawRequest, launchBrowser, openPage, TOLVY_BIN } from './support.mjs';

let host;

before(async () => {
  host = await startTolvy();
});

after(async () => {
  await host?.stop();
});

function ipc(name, args, headers = {}, prefix = '') {
  return rawRequest(host, {
    method: 'POST',
    path: `${prefix}/ipc/${encodeURIComponent(name)}`,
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
    ['the token in a cookie', { Cookie: `tolvy_token_${host.port}=${host.token}` }],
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
  const wrongPrefix = `/00${host.token.slice(2)}`;
  const prefixed = [
    ['a wrong prefix', {}, wrongPrefix],
    ['a prefix of the token', {}, `/${host.token.slice(0, 32)}`],
    ['the prefix with a foreign Origin', { Origin: 'http://evil.example' }, host.prefix],
    ['the prefix with another Host', { Host: `evil.example:${host.port}` }, host.prefix],
    ['the prefix with a cross-site fetch', { 'Sec-Fetch-Site': 'cross-site' }, host.prefix],
  ];
  for (const [name, headers, prefix] of prefixed) {
    const r = await ipc('set_setting', { key: 'theme', value: 'light' }, headers, prefix);
    assert.equal(r.status, 403, name);
  }
  const query = await rawRequest(host, {
    method: 'POST',
    path: `/ipc/set_setting?token=${host.token}`,
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ key: 'theme', value: 'light' }),
  });
  assert.equal(query.status, 403, 'the token as a query parameter');
  assert.equal(await storedTheme(), 'dark');
});

test('the page, its event stream and the files are refused without the token', async () => {
  for (const path of ['/', '/index.html', '/events', '/__tolvy/bridge.js', `/__tolvy/asset/${encodeURIComponent('/etc/hostname')}`, `/?token=${host.token}`]) {
    const r = await rawRequest(host, { path });
    assert.equal(r.status, 403, path);
  }
});

test('the printed URL is the capability: the page and its calls live under it, with no cookie', async () => {
  assert.equal(host.url, `http://127.0.0.1:${host.port}/${host.token}/`);
  const r = await rawRequest(host, { path: `${host.prefix}/` });
  assert.equal(r.status, 200);
  assert.equal(r.headers['set-cookie'], undefined);
  assert.equal(r.headers['referrer-policy'], 'no-referrer');
  assert.match(r.headers['content-security-policy'], /script-src 'self';/);
  // Every URL of the entry document is relative, so it stays under the prefix.
  assert.match(r.body, /<script src="__tolvy\/bridge\.js"><\/script>/);
  const urls = [...r.body.matchAll(/(?:src|href)="([^"]+)"/g)].map((m) => m[1]);
  assert.ok(urls.length >= 3, urls.join(' '));
  for (const url of urls) {
    assert.doesNotMatch(url, /^(\/|[a-z]+:)/, url);
    const asset = await rawRequest(host, { path: new URL(url, `http://x${host.prefix}/`).pathname });
    assert.equal(asset.status, 200, url);
  }
  const call = await ipc('get_setting', { key: 'theme' }, {}, host.prefix);
  assert.equal(call.status, 200);
  assert.equal(call.body, '"dark"');
  const bare = await rawRequest(host, { path: host.prefix });
  assert.equal(bare.status, 308);
  assert.equal(bare.headers.location, `${host.prefix}/`);
});

test('a page of another local server learns nothing of the token', async () => {
  const seen = [];
  const other = http.createServer((req, res) => {
    seen.push({ url: req.url, headers: req.headers });
    res.setHeader('Content-Type', 'text/html');
    res.end('<!doctype html><title>other</title><img src="/pixel">');
  });
  await new Promise((r) => other.listen(0, '127.0.0.1', r));
  const browser = await launchBrowser();
  try {
    const { page } = await openPage(browser, host);
    // Leaving the page by a link: neither a cookie nor a Referer may carry the prefix along.
    await page.evaluate((to) => {
      const a = document.createElement('a');
      a.href = to;
      document.body.append(a);
      a.click();
    }, `http://127.0.0.1:${other.address().port}/landing`);
    await page.waitForURL(/\/landing$/);
    await page.goto(`http://127.0.0.1:${other.address().port}/again`);
    assert.ok(seen.length >= 3, JSON.stringify(seen.map((s) => s.url)));
    for (const { url, headers } of seen) {
      assert.doesNotMatch(JSON.stringify(headers), new RegExp(host.token), url);
      assert.equal(headers.cookie, undefined, url);
    }
  } finally {
    await browser.close();
    other.close();
  }
});

test('a folder dialog answered with anything but an existing absolute folder fails the pick', async () => {
  const cases = [
    ['lib/sub', 'The path must be absolute: lib/sub'],
    [`${host.dir}/lib\u0000/x`, `The path must not contain a NUL character: ${host.dir}/lib\\0/x`],
    [`${host.dir}/nowhere`, `The chosen folder does not exist or is not a folder: ${host.dir}/nowhere`],
  ];
  let id = 0;
  for (const [answer, error] of cases) {
    id += 1;
    const added = ipc('add_folder', {}, bearer());
    let posted;
    for (let tries = 0; tries < 200; tries++) {
      posted = await rawRequest(host, {
        method: 'POST',
        path: `/dialog/${id}`,
        headers: { ...bearer(), 'Content-Type': 'application/json' },
        body: JSON.stringify(answer),
      });
      if (posted.status !== 404) break;
      await new Promise((r) => setTimeout(r, 25));
    }
    assert.equal(posted.status, 400, answer);
    assert.equal(JSON.parse(posted.body), error);
    const r = await added;
    assert.equal(r.status, 400, answer);
    assert.equal(JSON.parse(r.body), error);
  }
  const folders = await ipc('get_folders', {}, bearer());
  assert.equal(folders.body, '[]');
});

test('a body nested deeper than the bound is refused with 400 and the host lives on', async () => {
  const deep = '['.repeat(100000) + ']'.repeat(100000);
  for (const path of ['/ipc/get_setting', '/dialog/1']) {
    const r = await rawRequest(host, {
      method: 'POST',
      path,
      headers: { ...bearer(), 'Content-Type': 'application/json' },
      body: deep,
    });
    assert.equal(r.status, 400, path);
    assert.equal(JSON.parse(r.body), 'The request body is nested too deeply');
  }
  const inString = JSON.stringify({ key: '['.repeat(100000) });
  const r = await ipc('get_setting', JSON.parse(inString), bearer());
  assert.equal(r.status, 200);
  assert.equal(await storedTheme(), 'dark');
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

// Sends one request exactly as written and resolves with its status line.
function rawStatus(head) {
  return new Promise((resolve) => {
    const s = net.connect({ host: '127.0.0.1', port: host.port });
    let text = '';
    s.on('data', (d) => {
      text += d.toString('latin1');
      if (text.includes('\r\n')) s.destroy();
    });
    s.on('error', () => {});
    s.on('close', () => resolve(text.split('\r\n')[0]));
    s.write(head);
  });
}

test('two Host or two Origin fields are refused, whichever comes first', async () => {
  const own = `127.0.0.1:${host.port}`;
  const origin = `http://${own}`;
  const auth = `Authorization: Bearer ${host.token}\r\n`;
  const cases = [
    ['a foreign Host, then ours', `Host: evil.example\r\nHost: ${own}\r\n`],
    ['our Host, then a foreign one', `Host: ${own}\r\nHost: evil.example\r\n`],
    ['our Host twice', `Host: ${own}\r\nHost: ${own}\r\n`],
    ['a foreign Origin, then ours', `Host: ${own}\r\nOrigin: http://evil.example\r\nOrigin: ${origin}\r\n`],
    ['our Origin, then a foreign one', `Host: ${own}\r\nOrigin: ${origin}\r\nOrigin: http://evil.example\r\n`],
  ];
  const body = JSON.stringify({ key: 'theme', value: 'light' });
  const before = await storedTheme();
  for (const [name, fields] of cases) {
    const status = await rawStatus(
      `POST /ipc/set_setting HTTP/1.1\r\n${fields}${auth}Content-Type: application/json\r\nContent-Length: ${body.length}\r\nConnection: close\r\n\r\n${body}`,
    );
    assert.match(status, /^HTTP\/1\.1 403 /, name);
  }
  assert.equal(await storedTheme(), before);
  // The same request with one of each is served.
  const ok = await rawStatus(
    `POST /ipc/get_setting HTTP/1.1\r\nHost: ${own}\r\nOrigin: ${origin}\r\n${auth}Content-Type: application/json\r\nContent-Length: 15\r\nConnection: close\r\n\r\n{"key":"theme"}`,
  );
  assert.match(ok, /^HTTP\/1\.1 200 /);
});

test('a request target naming another authority is refused like a wrong Host', async () => {
  const own = `127.0.0.1:${host.port}`;
  const body = JSON.stringify({ key: 'theme', value: 'light' });
  const before = await storedTheme();
  const targets = [
    ['another host', `http://other.example${host.prefix}/ipc/set_setting`],
    ['another port', `http://127.0.0.1:${host.port + 1}${host.prefix}/ipc/set_setting`],
    ['no port', `http://127.0.0.1${host.prefix}/ipc/set_setting`],
  ];
  for (const [name, target] of targets) {
    const status = await rawStatus(
      `POST ${target} HTTP/1.1\r\nHost: ${own}\r\nContent-Type: application/json\r\nContent-Length: ${body.length}\r\nConnection: close\r\n\r\n${body}`,
    );
    assert.match(status, /^HTTP\/1\.1 403 /, name);
  }
  assert.equal(await storedTheme(), before);
  // Our own authority in absolute form is served.
  const ok = await rawStatus(
    `POST http://${own}${host.prefix}/ipc/get_setting HTTP/1.1\r\nHost: ${own}\r\nContent-Type: application/json\r\nContent-Length: 15\r\nConnection: close\r\n\r\n{"key":"theme"}`,
  );
  assert.match(ok, /^HTTP\/1\.1 200 /);
});
