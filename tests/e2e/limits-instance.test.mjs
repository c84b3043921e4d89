// One process per library: a second start on the same library says so and
// stops before it reads or writes anything; the first goes on serving.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startTolvyOnData } from './support.mjs';
import { pageCall } from './abuse.mjs';

// Every file under `dir` with its size and modification time.
function snapshot(dir) {
  const out = {};
  for (const name of readdirSync(dir, { recursive: true })) {
    const s = statSync(join(dir, name));
    out[name] = `${s.size}:${s.mtimeMs}`;
  }
  return out;
}

async function settledSnapshot(dir) {
  let last = snapshot(dir);
  for (let i = 0; i < 50; i++) {
    await new Promise((r) => setTimeout(r, 200));
    const now = snapshot(dir);
    if (JSON.stringify(now) === JSON.stringify(last)) return now;
    last = now;
  }
  return last;
}

test('a second start on the same library refuses, changes nothing, and the first goes on', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'tolvy-e2e-instance-'));
  const first = await startTolvyOnData(dir);
  try {
    assert.equal((await pageCall(first, 'set_setting', { key: 'theme', value: 'dark' })).status, 200);
    const data = join(dir, 'data');
    // The first start's own background work (the tempo-tag read claims the
    // library once) may still be writing: wait until its files are still.
    const before = await settledSnapshot(data);
    const second = await startTolvyOnData(dir).then(
      (h) => ({ started: h }),
      (e) => ({ error: e.message }),
    );
    if (second.started) await second.started.stop();
    assert.equal(second.started, undefined, 'the second start served the same library');
    assert.match(second.error, /exited with 3/);
    assert.match(second.error, /Tolvy is already running on the library in .*Tolvy/);
    assert.deepEqual(snapshot(data), before);
    const theme = await pageCall(first, 'get_setting', { key: 'theme' });
    assert.equal(theme.status, 200);
    assert.equal(JSON.parse(theme.body), 'dark');
  } finally {
    await first.stop();
  }
  // Once the first has ended, the library opens again.
  const again = await startTolvyOnData(dir);
  try {
    assert.equal((await pageCall(again, 'get_setting', { key: 'theme' })).status, 200);
  } finally {
    await again.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a lock file that is a link or a folder stops every start before it touches the library', async () => {
  for (const [name, make] of [
    ['a link', (lock, dir) => {
      writeFileSync(join(dir, 'target'), 'not a lock');
      symlinkSync(join(dir, 'target'), lock);
    }],
    ['a folder', (lock) => mkdirSync(lock)],
  ]) {
    const dir = mkdtempSync(join(tmpdir(), 'tolvy-e2e-lockfile-'));
    try {
      const data = join(dir, 'data', 'Tolvy');
      mkdirSync(data, { recursive: true });
      const lock = join(data, 'tolvy.lock');
      make(lock, dir);
      const before = snapshot(join(dir, 'data'));
      // Two starts: neither serves the library.
      for (const start of [1, 2]) {
        const outcome = await startTolvyOnData(dir).then(
          (h) => ({ started: h }),
          (e) => ({ error: e.message }),
        );
        if (outcome.started) await outcome.started.stop();
        assert.equal(outcome.started, undefined, `${name}: start ${start} served the library`);
        assert.match(outcome.error, /exited with 4/, name);
        assert.ok(outcome.error.includes(`the lock file ${lock} cannot be used`), outcome.error);
      }
      assert.deepEqual(snapshot(join(dir, 'data')), before, `${name}: the data folder changed`);
      if (name === 'a link') assert.equal(readFileSync(join(dir, 'target'), 'utf8'), 'not a lock');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }
});
