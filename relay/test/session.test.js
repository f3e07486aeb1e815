import assert from 'node:assert/strict';
import { createHash, createHmac } from 'node:crypto';
import { test } from 'node:test';
import { passwordKey, proof } from '../console/js/credentials.js';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { FakeConsole, OTHER_TOKEN, TOKEN, onlineDevice, readyConsole, runningSession, screenUpdate, sessionUpTo, startRelay } from './helpers.js';

// The device's side of the proof, written independently of the console's.
function deviceProof(password, nonce, id) {
  const key = createHash('sha256').update(`velmora-pw-key-1|${password}`).digest();
  return createHmac('sha256', Buffer.from(key.toString('hex'), 'hex')).update(`${nonce}|${id}`).digest('hex');
}

test('pairing: request, challenge, proof, accept, updates, acks, input and end', async (t) => {
  const relay = await startRelay(t);
  const dev = await onlineDevice(relay);
  const con = await FakeConsole.connect(relay);
  // The console may send a name of its own: the account's name counts.
  assert.deepEqual(await con.next('ready'), { t: 'ready', operator: 'Anna Berg' });
  con.send({ t: 'login', token: TOKEN, operator: 'Chef' });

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

test('"set_fixed" reaches the device only from a running session', async (t) => {
  const relay = await startRelay(t);
  // [state of the session, whether the device gets the key]
  const table = [['none', false], ['requested', false], ['challenged', false], ['authing', false], ['running', true], ['ended', false]];
  for (const [state, passes] of table) {
    const dev = await onlineDevice(relay, { key: '51'.repeat(32) });
    const con = await readyConsole(relay);
    if (state !== 'none') await sessionUpTo(relay, state === 'ended' ? 'running' : state, { dev, con });
    if (state === 'ended') {
      con.send({ t: 'end' });
      await con.next('end');
    }
    con.send({ t: 'set_fixed', key: 'cd'.repeat(32) });
    if (passes) {
      assert.equal((await dev.next('set_fixed')).key, 'cd'.repeat(32), state);
    } else {
      assert.deepEqual(await con.next('fixed_result'), { t: 'fixed_result', ok: false, reason: 'no_session' }, state);
      assert.ok(await dev.none('set_fixed', 100), state);
    }
    dev.close();
    con.close();
  }
});

test('a console that does not acknowledge gets a few updates, then the session ends', async (t) => {
  const relay = await startRelay(t, { maxUnackedUpdates: 4 });
  const { dev, con, sid } = await runningSession(relay, { w: 64, h: 64 });
  const update = screenUpdate([[0, 0, 64, 64]]);
  for (let i = 0; i < 3; i++) dev.send(update);
  for (let i = 0; i < 3; i++) await con.next('binary');
  // An ack frees one place and reaches the device; acks beyond the updates
  // sent do not, so a console cannot open the device's window.
  con.send({ t: 'ack' });
  await dev.next('ack');
  for (let i = 0; i < 3; i++) con.send({ t: 'ack' });
  await dev.next('ack');
  await dev.next('ack');
  assert.ok(await dev.none('ack'));
  for (let i = 0; i < 4; i++) dev.send(update); // 4 unacknowledged now
  for (let i = 0; i < 4; i++) await con.next('binary');
  dev.send(update); // the fifth
  assert.equal((await con.next('end')).reason, 'slow');
  assert.deepEqual(await dev.next('end'), { t: 'end', sid });
  assert.ok(await con.none('binary'));
});

test('a device that stops reading is dropped instead of having the console\'s input queued', async (t) => {
  const relay = await startRelay(t, { maxDeviceBacklog: 256 * 1024 });
  const { dev, con } = await runningSession(relay);
  dev.socket.pause();
  const text = { t: 'text', s: 'ü'.repeat(4000) };
  let ended = null;
  con.next('end', 20000).then((m) => { ended = m; }, () => {});
  for (let i = 0; i < 5000 && !ended; i++) {
    con.send(text);
    if (i % 50 === 49) await new Promise((r) => setTimeout(r, 5));
  }
  for (let i = 0; i < 100 && !ended; i++) await new Promise((r) => setTimeout(r, 20));
  assert.equal(ended?.reason, 'device_slow');
  assert.equal(relay.devices.size, 0);
});

test('the audit log: who, from where, which device, session start and end, the key', async (t) => {
  const relay = await startRelay(t);
  const wrong = await FakeConsole.connect(relay, { token: 'Anna Berg:guess' });
  assert.equal((await wrong.next('error')).reason, 'token');
  const { dev, con, sid } = await runningSession(relay);
  con.send({ t: 'set_fixed', key: 'ef'.repeat(32) });
  const sf = await dev.next('set_fixed');
  dev.send({ t: 'fixed_result', nonce: sf.nonce, ok: true });
  await con.next('fixed_result');
  con.send({ t: 'end' });
  await con.next('end');
  con.close();
  await con.closed;
  await new Promise((r) => setTimeout(r, 50));
  const lines = (await readFile(path.join(relay.opts.stateDir, 'audit.log'), 'utf8')).trim().split('\n').map((l) => JSON.parse(l));
  for (const l of lines) assert.match(l.time, /^\d{4}-\d\d-\d\dT/);
  const strip = ({ time, ...rest }) => rest;
  const who = { operator: 'Anna Berg', addr: '127.0.0.1', device: dev.id, sid };
  assert.deepEqual(lines.map(strip).filter((l) => l.event !== 'device_enrolled'), [
    { event: 'login_failed', account: 'Anna Berg', addr: '127.0.0.1' },
    { event: 'login', operator: 'Anna Berg', addr: '127.0.0.1' },
    { event: 'session_request', ...who },
    { event: 'session_start', ...who, w: 640, h: 480 },
    { event: 'set_fixed', ...who, action: 'set' },
    { event: 'set_fixed_result', operator: 'Anna Berg', device: dev.id, ok: true },
    { event: 'session_end', ...who, state: 'running', reason: 'technician', updates: 0, bytes: 0 },
    { event: 'logout', operator: 'Anna Berg', addr: '127.0.0.1' },
  ]);
});

test('technician logins and session requests are limited per account and address', async (t) => {
  let now = 0;
  const relay = await startRelay(t, {
    now: () => now, limits: { loginPerAddress: [3, 60000], loginPerAccount: [2, 60000], connectPerAccount: [3, 60000] },
  });
  const login = async (token, localAddress = '127.0.0.1') => {
    const con = await FakeConsole.connect(relay, { token, localAddress });
    const m = await Promise.race([con.next('ready'), con.next('error')]);
    con.close();
    return m.t === 'ready' ? 'ready' : m.reason;
  };
  assert.equal(await login('Ben:guess-1', '127.0.0.5'), 'token');
  assert.equal(await login('Ben:guess-2', '127.0.0.6'), 'token');
  // Ben's account is closed to the addresses that guessed, even with the
  // right token; from elsewhere Ben still gets in.
  assert.equal(await login(OTHER_TOKEN, '127.0.0.5'), 'throttled');
  assert.equal(await login(OTHER_TOKEN, '127.0.0.7'), 'ready');
  // 127.0.0.5 has used its three attempts, whatever the account.
  assert.equal(await login('Nobody:guess', '127.0.0.5'), 'token');
  assert.equal(await login(TOKEN, '127.0.0.5'), 'throttled');
  assert.equal(await login(TOKEN), 'ready');
  now += 60000;
  assert.equal(await login(OTHER_TOKEN, '127.0.0.5'), 'ready');

  const dev = await onlineDevice(relay);
  const con = await readyConsole(relay);
  for (let i = 0; i < 3; i++) {
    con.send({ t: 'connect', id: dev.id });
    const req = await dev.next('request');
    dev.send({ t: 'reject', sid: req.sid, reason: 'password', wait: 0 });
    await con.next('reject');
  }
  con.send({ t: 'connect', id: dev.id });
  assert.equal((await con.next('reject')).reason, 'throttled');
  assert.ok(await dev.none('request'));
  // Another technician is not affected.
  const ben = await readyConsole(relay, { token: OTHER_TOKEN });
  ben.send({ t: 'connect', id: dev.id });
  await dev.next('request');
});

test('parallel token guesses from one address are limited like sequential ones', async (t) => {
  const relay = await startRelay(t, { now: () => 0, limits: { loginPerAddress: [3, 60000] } });
  const answers = await Promise.all(Array.from({ length: 12 }, async (_, i) => {
    const con = await FakeConsole.connect(relay, { token: `Anna Berg:guess-${i}` });
    return (await con.next('error')).reason;
  }));
  assert.deepEqual(answers.filter((r) => r === 'token').length, 3);
  assert.deepEqual(answers.filter((r) => r === 'throttled').length, 9);
});
