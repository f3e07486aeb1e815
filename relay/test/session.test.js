import assert from 'node:assert/strict';
import { createHash, createHmac } from 'node:crypto';
import { test } from 'node:test';
import { passwordKey, proof } from '../console/js/credentials.js';
import { onlineDevice, readyConsole, runningSession, screenUpdate, startRelay } from './helpers.js';

// The device's side of the proof, written independently of the console's.
function deviceProof(password, nonce, id) {
  const key = createHash('sha256').update(`velmora-pw-key-1|${password}`).digest();
  return createHmac('sha256', Buffer.from(key.toString('hex'), 'hex')).update(`${nonce}|${id}`).digest('hex');
}

test('pairing: request, challenge, proof, accept, updates, acks, input and end', async (t) => {
  const relay = await startRelay(t);
  const dev = await onlineDevice(relay);
  const con = await readyConsole(relay, { operator: 'Anna Berg' });

  con.send({ t: 'list' });
  const list = await con.next('devices');
  assert.deepEqual(list.devices, [{ id: dev.id, name: 'KASSE-1', platform: 'windows', busy: false }]);

  con.send({ t: 'connect', id: dev.id });
  const req = await dev.next('request');
  assert.match(req.sid, /^[0-9a-f]{32}$/);
  assert.equal(req.operator, 'Anna Berg');
  await con.next('requested');

  const nonce = '0123456789abcdef0123456789abcdef';
  dev.send({ t: 'challenge', sid: req.sid, nonce });
  const ch = await con.next('challenge');
  assert.deepEqual(ch, { t: 'challenge', id: dev.id, nonce });

  // The console's WebCrypto proof matches what the device computes.
  const p = await proof(await passwordKey('k7m2x9qp'), ch.nonce, ch.id);
  assert.equal(p, deviceProof('k7m2x9qp', nonce, dev.id));
  con.send({ t: 'auth', proof: p });
  assert.deepEqual(await dev.next('auth'), { t: 'auth', sid: req.sid, proof: p });

  dev.send({ t: 'accept', sid: req.sid, w: 1280, h: 800, platform: 'windows' });
  assert.deepEqual(await con.next('accept'), { t: 'accept', id: dev.id, w: 1280, h: 800, platform: 'windows' });

  const update = screenUpdate([[0, 0, 1280, 256], [0, 256, 1280, 256]]);
  dev.send(update);
  assert.deepEqual((await con.next('binary')).binary, update);
  con.send({ t: 'ack' });
  assert.deepEqual(await dev.next('ack'), { t: 'ack' });

  // Input is rebuilt from the members the device reads; extras are dropped.
  con.send({ t: 'k', down: true, key: 'a', code: 'KeyA', ctrl: false, alt: false, shift: false, meta: false, altgr: false, sid: 'x', t2: 1 });
  assert.deepEqual(await dev.next('k'), { t: 'k', down: true, key: 'a', code: 'KeyA', ctrl: false, alt: false, shift: false, meta: false, altgr: false });
  con.send({ t: 'm', a: 'down', b: 0, x: 10, y: 20, d: 5 });
  assert.deepEqual(await dev.next('m'), { t: 'm', a: 'down', x: 10, y: 20, b: 0 });
  con.send({ t: 'text', s: 'Grüße 123' });
  assert.deepEqual(await dev.next('text'), { t: 'text', s: 'Grüße 123' });
  con.send({ t: 'action', a: 'sas' });
  assert.deepEqual(await dev.next('action'), { t: 'action', a: 'sas' });
  con.send({ t: 'quality', q: 80 });
  assert.deepEqual(await dev.next('quality'), { t: 'quality', q: 80 });
  con.send({ t: 'refresh' });
  await dev.next('refresh');

  dev.send({ t: 'screen', sid: req.sid, w: 1024, h: 768 });
  assert.deepEqual(await con.next('screen'), { t: 'screen', w: 1024, h: 768 });

  con.send({ t: 'end' });
  assert.deepEqual(await dev.next('end'), { t: 'end', sid: req.sid });
  assert.equal((await con.next('end')).reason, 'technician');
  assert.equal(relay.devices.get(dev.id).session, null);
});

test('a busy device, an offline device and a device that rejects', async (t) => {
  const relay = await startRelay(t);
  const { dev } = await runningSession(relay);
  const other = await readyConsole(relay);
  other.send({ t: 'connect', id: dev.id });
  assert.equal((await other.next('reject')).reason, 'busy');
  assert.ok(await dev.none('request'));

  other.send({ t: 'connect', id: '111111111' });
  assert.equal((await other.next('reject')).reason, 'offline');

  const dev2 = await onlineDevice(relay, { key: '44'.repeat(32) });
  other.send({ t: 'connect', id: dev2.id });
  const req = await dev2.next('request');
  dev2.send({ t: 'challenge', sid: req.sid, nonce: 'ff'.repeat(16) });
  await other.next('challenge');
  other.send({ t: 'auth', proof: '1'.repeat(64) });
  await dev2.next('auth');
  dev2.send({ t: 'reject', sid: req.sid, reason: 'password', wait: 60 });
  assert.deepEqual(await other.next('reject'), { t: 'reject', id: dev2.id, reason: 'password', wait: 60 });
  // The pairing is gone: a new request is possible and gets the lock answer.
  other.send({ t: 'connect', id: dev2.id });
  const again = await dev2.next('request');
  dev2.send({ t: 'reject', sid: again.sid, reason: 'locked', wait: 59 });
  assert.deepEqual(await other.next('reject'), { t: 'reject', id: dev2.id, reason: 'locked', wait: 59 });
});

test('a device that drops during a session ends it on the console, and can start a new one', async (t) => {
  const relay = await startRelay(t);
  const { dev, con } = await runningSession(relay);
  dev.close();
  assert.equal((await con.next('end')).reason, 'device_gone');
  await new Promise((r) => setTimeout(r, 50));
  assert.equal(relay.devices.size, 0);

  // Input after the end goes nowhere and breaks nothing.
  con.send({ t: 'k', down: true, key: 'a' });
  const back = await onlineDevice(relay, { id: dev.id, key: dev.key });
  con.send({ t: 'connect', id: back.id });
  await back.next('request');
  assert.ok(await back.none('k'));
});

test('a console that drops during a session ends it on the device', async (t) => {
  const relay = await startRelay(t);
  const { dev, con, sid } = await runningSession(relay);
  con.close();
  assert.deepEqual(await dev.next('end'), { t: 'end', sid });
  assert.equal(relay.devices.get(dev.id).session, null);
});

test('the device ending the session tells the console', async (t) => {
  const relay = await startRelay(t);
  const { dev, con, sid } = await runningSession(relay);
  dev.send({ t: 'end', sid: 'other' }); // not this session: ignored
  assert.ok(await con.none('end'));
  dev.send({ t: 'end', sid });
  assert.equal((await con.next('end')).reason, 'device');
  assert.ok(await dev.none('end'));
});

test('the unattended-access key can be set only from a running session', async (t) => {
  const relay = await startRelay(t);
  const dev = await onlineDevice(relay);
  const con = await readyConsole(relay);
  con.send({ t: 'set_fixed', key: 'ab'.repeat(32) });
  assert.deepEqual(await con.next('fixed_result'), { t: 'fixed_result', ok: false, reason: 'no_session' });
  assert.ok(await dev.none('set_fixed'));
  con.close();
  dev.close();

  const s = await runningSession(relay);
  s.con.send({ t: 'set_fixed', key: 'cd'.repeat(32) });
  const sf = await s.dev.next('set_fixed');
  assert.equal(sf.key, 'cd'.repeat(32));
  s.dev.send({ t: 'fixed_result', nonce: 'wrong', ok: true });
  assert.ok(await s.con.none('fixed_result'));
  s.dev.send({ nonce: sf.nonce, ok: true, t: 'fixed_result' });
  assert.equal((await s.con.next('fixed_result')).ok, true);

  s.con.send({ t: 'set_fixed', key: 'not hex' });
  assert.equal((await s.con.next('error')).reason, 'bad_message');
});

test('input and acks before the accept are not passed on', async (t) => {
  const relay = await startRelay(t);
  const dev = await onlineDevice(relay);
  const con = await readyConsole(relay);
  con.send({ t: 'connect', id: dev.id });
  const req = await dev.next('request');
  con.send({ t: 'k', down: true, key: 'x' });
  con.send({ t: 'ack' });
  con.send({ t: 'auth', proof: 'a'.repeat(64) }); // no challenge yet
  dev.send(screenUpdate([[0, 0, 10, 10]]));
  assert.ok(await dev.none('k'));
  assert.ok(await dev.none('ack', 10));
  assert.ok(await dev.none('auth', 10));
  assert.ok(await con.none('binary', 10));
  dev.send({ t: 'challenge', sid: 'other', nonce: 'x' });
  assert.ok(await con.none('challenge'));
  dev.send({ t: 'challenge', sid: req.sid, nonce: 'x' });
  await con.next('challenge');
});

test('a device that never answers a request frees both sides after the admission time', async (t) => {
  const relay = await startRelay(t, { admissionTimeoutMs: 200 });
  const dev = await onlineDevice(relay);
  const con = await readyConsole(relay);
  con.send({ t: 'connect', id: dev.id });
  const req = await dev.next('request');
  assert.equal((await con.next('end')).reason, 'timeout');
  assert.deepEqual(await dev.next('end'), { t: 'end', sid: req.sid });
  con.send({ t: 'connect', id: dev.id });
  await dev.next('request');
});
