import assert from 'node:assert/strict';
import { readFile, rm } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { FakeDevice, onlineDevice, startRelay, tempDir } from './helpers.js';

test('a new device gets a nine-digit ID and keeps it on later logins', async (t) => {
  const stateDir = await tempDir();
  t.after(() => rm(stateDir, { recursive: true, force: true }));
  let relay = await startRelay(t, { stateDir });
  const first = await onlineDevice(relay);
  assert.match(first.id, /^[1-9]\d{8}$/);
  first.close();
  await first.closed;

  const again = await onlineDevice(relay, { id: first.id });
  assert.equal(again.id, first.id);
  again.close();

  // The store holds a digest of the key, never the key itself.
  const stored = await readFile(path.join(stateDir, 'devices.json'), 'utf8');
  assert.ok(stored.includes(first.id));
  assert.ok(!stored.includes(first.key));

  // Known across a restart of the relay.
  await relay.stop();
  relay = await startRelay(t, { stateDir });
  const afterRestart = await onlineDevice(relay, { id: first.id });
  assert.equal(afterRestart.id, first.id);
});

test('a known ID with another device key is refused with reason "key"', async (t) => {
  const relay = await startRelay(t);
  const dev = await onlineDevice(relay);
  dev.close();
  const impostor = await FakeDevice.connect(relay, { id: dev.id, key: 'cd'.repeat(32) });
  assert.deepEqual(await impostor.next('error'), { t: 'error', reason: 'key' });
  await impostor.closed;
  // The rightful device still gets in, and the refusal did not touch its record.
  const back = await onlineDevice(relay, { id: dev.id });
  assert.equal(back.id, dev.id);
});

test('a reconnect with the same ID replaces the old link', async (t) => {
  const relay = await startRelay(t);
  const dev = await onlineDevice(relay);
  const second = await onlineDevice(relay, { id: dev.id });
  assert.equal(second.id, dev.id);
  await dev.closed;
  assert.equal(relay.devices.get(dev.id).ws.readyState, 1);
});

test('enrollment codes from the settings decide about new devices only', async (t) => {
  const relay = await startRelay(t, { enrollCodes: ['KASSEN-2026'] });
  for (const enroll of [undefined, '', 'kassen-2026', 'KASSEN-2026x']) {
    const dev = await FakeDevice.connect(relay, { enroll, key: '11'.repeat(32) });
    assert.deepEqual(await dev.next('error'), { t: 'error', reason: 'enroll' }, `code ${enroll}`);
    await dev.closed;
  }
  const ok = await onlineDevice(relay, { enroll: 'KASSEN-2026' });
  ok.close();
  // A registered device with the right key gets in although its code is stale.
  const later = await onlineDevice(relay, { id: ok.id, enroll: 'old code' });
  assert.equal(later.id, ok.id);
});

test('device keys that are not 64 lowercase hex digits are refused', async (t) => {
  const relay = await startRelay(t);
  for (const key of ['', 'AB'.repeat(32), 'ab'.repeat(31), 'zz'.repeat(32)]) {
    const dev = await FakeDevice.connect(relay, { key });
    assert.equal((await dev.next('error')).reason, 'key', `key ${JSON.stringify(key)}`);
  }
});

test('an unknown but well-formed ID is taken over after enrollment; a malformed one is replaced', async (t) => {
  const relay = await startRelay(t);
  const kept = await onlineDevice(relay, { id: '987654321', key: '21'.repeat(32) });
  assert.equal(kept.id, '987654321');
  const replaced = await onlineDevice(relay, { id: '12', key: '31'.repeat(32) });
  assert.match(replaced.id, /^[1-9]\d{8}$/);
});
