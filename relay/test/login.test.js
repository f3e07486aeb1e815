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

test('the relay picks the ID of every new device; a device cannot choose one', async (t) => {
  const relay = await startRelay(t);
  for (const id of ['987654321', '12', '']) {
    const dev = await onlineDevice(relay, { id, key: '21'.repeat(32) });
    assert.match(dev.id, /^[1-9]\d{8}$/);
    assert.notEqual(dev.id, id);
  }
});

test('without codes and without open enrollment no new device gets in', async (t) => {
  const relay = await startRelay(t, { openEnrollment: false });
  for (const enroll of [undefined, '', 'KASSEN-2026']) {
    const dev = await FakeDevice.connect(relay, { enroll, key: '12'.repeat(32) });
    assert.deepEqual(await dev.next('error'), { t: 'error', reason: 'enroll' });
  }
  assert.equal(relay.store.devices.size, 0);
});

test('wrong enrollment codes are limited per address and overall', async (t) => {
  let now = 0;
  const relay = await startRelay(t, {
    enrollCodes: ['KASSEN-2026'], now: () => now,
    limits: { enrollPerAddress: [3, 60000], enrollOverall: [5, 10000] },
  });
  const attempt = async (enroll, localAddress = '127.0.0.1') => {
    const dev = await FakeDevice.connect(relay, { enroll, key: '13'.repeat(32) }, { localAddress });
    const m = await Promise.race([dev.next('welcome'), dev.next('error')]);
    dev.close();
    return m.t === 'welcome' ? 'welcome' : m.reason;
  };
  for (let i = 0; i < 3; i++) assert.equal(await attempt(`wrong-code-${i}`), 'enroll');
  // The address has used its attempts: even the right code is not looked at.
  assert.equal(await attempt('KASSEN-2026'), 'throttled');
  assert.equal(await attempt('wrong-code-x'), 'throttled');
  // Another address still may, until the relay-wide limit is reached.
  assert.equal(await attempt('wrong-code-3', '127.0.0.2'), 'enroll');
  assert.equal(await attempt('wrong-code-4', '127.0.0.2'), 'enroll');
  assert.equal(await attempt('KASSEN-2026', '127.0.0.3'), 'throttled');
  // Time refills both.
  now += 60000;
  assert.equal(await attempt('KASSEN-2026'), 'welcome');
  const audit = await readFile(path.join(relay.opts.stateDir, 'audit.log'), 'utf8');
  assert.match(audit, /"event":"device_refused","addr":"127\.0\.0\.1","reason":"enroll","detail":"wrong code; attempts now limited"/);
  assert.ok(!audit.includes('wrong-code'), 'codes never reach the log');
});

test('open enrollment is limited too: each new device counts', async (t) => {
  const relay = await startRelay(t, { now: () => 0, limits: { enrollPerAddress: [2, 60000] } });
  await onlineDevice(relay, { key: '14'.repeat(32) });
  await onlineDevice(relay, { key: '15'.repeat(32) });
  const third = await FakeDevice.connect(relay, { key: '16'.repeat(32) });
  assert.equal((await third.next('error')).reason, 'throttled');
});

test('device names that could mislead a technician are refused', async (t) => {
  const relay = await startRelay(t);
  const names = ['KASSE-1\u202E', '\u202EKASSE-1', 'KASSE\u200B-1', 'KASSE\n1', 'KASSE\u0007', ' KASSE-1', 'K'.repeat(65),
    'KASSE\u2028', 'KASSE\uFEFF'];
  for (const name of names) {
    const dev = await FakeDevice.connect(relay, { name, key: '17'.repeat(32) });
    assert.equal((await dev.next('error')).reason, 'name', JSON.stringify(name));
  }
  for (const name of ['KASSE-1', 'Büro Süd', 'K'.repeat(64), '']) {
    const dev = await onlineDevice(relay, { name, key: '18'.repeat(32) });
    dev.close();
  }
  assert.equal(relay.store.devices.size, 4);
});
