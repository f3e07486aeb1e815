import assert from 'node:assert/strict';
import http from 'node:http';
import { test } from 'node:test';
import WebSocket from 'ws';
import { consoleMessage, deviceHello, deviceMessage, parseObject } from '../src/messages.js';
import { FakeConsole, FakeDevice, onlineDevice, readyConsole, runningSession, screenUpdate, startRelay } from './helpers.js';

test('anything but a hello as the first device message is refused', async (t) => {
  const relay = await startRelay(t);
  for (const first of ['not json', '[]', '{"t":5}', '{"t":"welcome","id":"123456789"}', Buffer.from([1, 0, 0]),
    '{"t":"hello","key":{"x":1}}', `{"t":"hello","key":"${'a'.repeat(64)}","name":${JSON.stringify('n'.repeat(300))}}`]) {
    const dev = await FakeDevice.open(`wss://127.0.0.1:${relay.ports.tls}/ws/device`);
    dev.send(first);
    assert.equal((await dev.next('error')).reason, 'protocol', String(first));
    await dev.closed;
  }
  // The relay still serves.
  await onlineDevice(relay);
});

test('a device that says nothing is dropped after the hello timeout', async (t) => {
  const relay = await startRelay(t, { helloTimeoutMs: 100 });
  const dev = await FakeDevice.open(`wss://127.0.0.1:${relay.ports.tls}/ws/device`);
  await dev.closed;
});

test('oversized messages close only the sender', async (t) => {
  const relay = await startRelay(t, { maxDeviceMessage: 4096 });
  const { dev, con } = await runningSession(relay);
  dev.send(Buffer.alloc(5000, 0x41));
  await dev.closed;
  assert.equal((await con.next('end')).reason, 'device_gone');

  const con2 = await readyConsole(relay);
  con2.send(JSON.stringify({ t: 'text', s: 'x'.repeat(70 * 1024) }));
  await con2.closed;
  const fine = await readyConsole(relay);
  fine.send({ t: 'list' });
  await fine.next('devices');
});

test('a malformed screen update ends the session instead of reaching the console', async (t) => {
  const relay = await startRelay(t);
  const { dev, con, sid } = await runningSession(relay, { w: 100, h: 100 });
  dev.send(screenUpdate([[64, 64, 64, 64]])); // beyond 100 x 100
  assert.equal((await con.next('end')).reason, 'bad_update');
  assert.deepEqual(await dev.next('end'), { t: 'end', sid });
  assert.ok(await con.none('binary'));
});

test('malformed device messages after login are dropped, and a flood of them closes the link', async (t) => {
  const relay = await startRelay(t, { maxBadMessages: 5 });
  const { dev, con, sid } = await runningSession(relay);
  dev.send('{"t":"accept","sid":"' + sid + '","w":"1280","h":800}');
  dev.send('{"t":"screen","sid":"' + sid + '","w":-1,"h":800}');
  dev.send('{"t":"reject","sid":' + JSON.stringify(sid) + ',"wait":1e300}');
  assert.ok(await con.none('screen'));
  assert.ok(await con.none('reject', 10));
  for (let i = 0; i < 10; i++) dev.send('{');
  await dev.closed;
  assert.equal((await con.next('end')).reason, 'device_gone');
});

test('consoles: wrong token, no login, binary frames, foreign origin', async (t) => {
  const relay = await startRelay(t);
  const wrong = await FakeConsole.connect(relay, { token: 'test-tokeN' });
  assert.equal((await wrong.next('error')).reason, 'token');
  assert.equal(await wrong.closed, 4001);

  const early = await FakeConsole.open(`ws://127.0.0.1:${relay.ports.http}/ws/tech`);
  early.send({ t: 'connect', id: '123456789' });
  assert.equal((await early.next('error')).reason, 'token');

  const bin = await readyConsole(relay);
  bin.send(Buffer.from([1, 2, 3]));
  assert.equal(await bin.closed, 1003);

  await assert.rejects(
    FakeConsole.open(`ws://127.0.0.1:${relay.ports.http}/ws/tech`, { origin: 'https://evil.example' }),
    /HTTP 403/,
  );
  await assert.rejects(FakeConsole.open(`ws://127.0.0.1:${relay.ports.http}/ws/device`), /HTTP 404/);
});

test('bad console messages are answered, not forwarded', async (t) => {
  const relay = await startRelay(t);
  const { dev, con } = await runningSession(relay);
  const bad = [
    { t: 'quality', q: 9 }, { t: 'quality', q: 96 }, { t: 'quality', q: '60' },
    { t: 'm', a: 'jump', x: 1, y: 1 }, { t: 'm', a: 'down', b: 3, x: 1, y: 1 }, { t: 'm', a: 'move', x: 1.5, y: 1 },
    { t: 'k', down: 'yes', key: 'a' }, { t: 'k', down: true, key: 'x'.repeat(40) },
    { t: 'text', s: '' }, { t: 'action', a: 'reboot' }, { t: 'auth', proof: 'Z'.repeat(64) },
    { t: 'hello' }, { t: 'welcome', id: '1' }, { t: 'request', sid: 'x' },
  ];
  for (const m of bad) {
    con.send(m);
    assert.equal((await con.next('error')).reason, 'bad_message', JSON.stringify(m));
  }
  con.send('{"t":"k","down":true,"key":"a","__proto__":{"polluted":1}}');
  const k = await dev.next('k');
  assert.equal(k.polluted, undefined);
  assert.equal({}.polluted, undefined);
  for (const t2 of ['quality', 'm', 'text', 'action', 'hello', 'welcome', 'request']) assert.ok(await dev.none(t2, 10));
});

test('the relay answers only its own paths and keeps files inside the console folder', async (t) => {
  const relay = await startRelay(t);
  const get = (p) =>
    new Promise((resolve, reject) => {
      http.get({ host: '127.0.0.1', port: relay.ports.http, path: p }, (res) => {
        res.resume();
        res.on('end', () => resolve(res));
      }).on('error', reject);
    });
  const index = await get('/');
  assert.equal(index.statusCode, 200);
  assert.match(index.headers['content-security-policy'], /default-src 'none'/);
  assert.equal((await get('/js/main.js')).headers['content-type'], 'text/javascript; charset=utf-8');
  for (const p of ['/../src/relay.js', '/%2e%2e/package.json', '/..%2fpackage.json', '/js/%00.js', '/nope.html']) {
    assert.equal((await get(p)).statusCode, 404, p);
  }
});

test('message checks as tables', () => {
  assert.equal(parseObject(Buffer.from('null')), null);
  assert.equal(parseObject(Buffer.from('"t"')), null);
  assert.equal(parseObject(Buffer.from('{"t":""}')), null);
  assert.equal(parseObject(Buffer.alloc(70 * 1024, 0x20)), null);
  assert.equal(deviceHello({ t: 'hello', key: 'k', id: 5 }), null);
  assert.deepEqual(deviceMessage({ t: 'reject', sid: 's', reason: 'busy' }), { t: 'reject', sid: 's', reason: 'busy', wait: 0 });
  assert.equal(deviceMessage({ t: 'ack' }), null);
  assert.deepEqual(consoleMessage({ t: 'm', a: 'wheel', d: -3, x: 5, y: 6, b: 1 }), { t: 'input', input: { t: 'm', a: 'wheel', x: 5, y: 6, d: -3 } });
  assert.equal(consoleMessage({ t: 'connect', id: ['123456789'] }), null);
});

test('a device that stops answering is dropped and its session ends', async (t) => {
  const relay = await startRelay(t, { pingIntervalMs: 50, idleTimeoutMs: 300 });
  const { dev, con } = await runningSession(relay);
  dev.socket.pause(); // reads nothing more, so no pongs either
  assert.equal((await con.next('end', 3000)).reason, 'device_gone');
  assert.equal(relay.devices.size, 0);
});

// A small deterministic generator, so a failure can be replayed.
function prng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

test('random garbage from both sides leaves the relay serving', async (t) => {
  const relay = await startRelay(t, { maxBadMessages: 1e9 });
  const rnd = prng(20261216);
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  const values = [null, true, 0, -1, 1e308, 65536, '', 'x'.repeat(300), [], {}, { t: 'k' }, '123456789', 'sas', 'move'];
  const keys = ['t', 'sid', 'id', 'key', 'w', 'h', 'x', 'y', 'b', 'd', 'q', 's', 'a', 'down', 'nonce', 'proof', 'ok', 'reason', 'wait'];
  const types = ['hello', 'challenge', 'accept', 'reject', 'screen', 'end', 'fixed_result', 'k', 'm', 'text', 'action',
    'quality', 'refresh', 'ack', 'auth', 'connect', 'list', 'set_fixed', 'login', 'zzz'];
  const message = () => {
    const r = rnd();
    if (r < 0.1) return Buffer.from(Array.from({ length: Math.floor(rnd() * 64) }, () => Math.floor(rnd() * 256)));
    if (r < 0.2) return '{"t":"' + pick(types) + '",' + '['.repeat(Math.floor(rnd() * 50));
    const m = { t: pick(types) };
    for (let i = 0; i < 4; i++) m[pick(keys)] = pick(values);
    if (rnd() < 0.5) m.t = pick(types);
    return JSON.stringify(m);
  };
  const { dev, con, sid } = await runningSession(relay, { w: 64, h: 64 });
  for (let i = 0; i < 400; i++) {
    const m = message();
    if (dev.ws.readyState === 1) dev.ws.send(typeof m === 'string' ? m.replace('"sid":null', `"sid":"${sid}"`) : m);
    if (con.ws.readyState === 1 && typeof m === 'string') con.ws.send(m);
  }
  await new Promise((r) => setTimeout(r, 300));
  // Whatever happened to those two, new peers are served.
  const dev2 = await onlineDevice(relay, { key: '77'.repeat(32) });
  const con2 = await readyConsole(relay);
  con2.send({ t: 'connect', id: dev2.id });
  await dev2.next('request');
});

test('before its hello or login a connection may send only a few KiB', async (t) => {
  const relay = await startRelay(t, { maxPreLoginBytes: 8 * 1024 });
  // A frame far beyond the limit is not read to its end: the relay drops
  // the socket after the first few KiB, without a word (code 1006), where
  // reading the frame through would have led to an answer or a close frame.
  for (const url of [`wss://127.0.0.1:${relay.ports.tls}/ws/device`, `ws://127.0.0.1:${relay.ports.http}/ws/tech`]) {
    const peer = await FakeDevice.open(url);
    peer.ws.send(Buffer.alloc(15 * 1024 * 1024, 0x41), () => {});
    assert.equal(await peer.closed, 1006, url);
    assert.deepEqual(peer.queue, [], url);
  }
  // A hello that is too large is refused the same way.
  const dev0 = await FakeDevice.open(`wss://127.0.0.1:${relay.ports.tls}/ws/device`);
  dev0.send({ t: 'hello', key: 'ab'.repeat(32), pad: 'x'.repeat(9000) });
  await dev0.closed;
  assert.ok(await dev0.none('welcome', 10));
  // After the hello the device's own limit holds again.
  const { dev, con } = await runningSession(relay, { w: 1280, h: 800 });
  const rects = Array.from({ length: 3 }, (_, i) => [0, i * 256, 1280, 256]);
  const update = screenUpdate(rects, Buffer.concat([Buffer.from([0xff, 0xd8]), Buffer.alloc(20000), Buffer.from([0xff, 0xd9])]));
  dev.send(update);
  assert.equal((await con.next('binary')).binary.length, update.length);
  assert.ok(relay.lines.every((l) => !l.includes('closed')), relay.lines.join('\n'));
});

test('connections are capped per address and in total', async (t) => {
  const relay = await startRelay(t, { maxConnections: 6, maxConnectionsPerAddress: 3 });
  const url = `wss://127.0.0.1:${relay.ports.tls}/ws/device`;
  const open = (localAddress) => FakeDevice.open(url, { localAddress }).then((p) => p, () => null);
  const first = await Promise.all([1, 2, 3, 4].map(() => open('127.0.0.1')));
  assert.equal(first.filter(Boolean).length, 3);
  const second = await Promise.all([1, 2, 3, 4].map(() => open('127.0.0.2')));
  assert.equal(second.filter(Boolean).length, 3);
  assert.equal(await open('127.0.0.3'), null); // six in all
  assert.equal(relay.refusedConnections, 3);
  // Closing frees the places.
  for (const p of first.filter(Boolean)) p.close();
  await Promise.all(first.filter(Boolean).map((p) => p.closed));
  await new Promise((r) => setTimeout(r, 50));
  assert.ok(await open('127.0.0.3'));
});

test('browser origins: only the configured ones, never judged by the Host header', async (t) => {
  const relay = await startRelay(t, { certNames: ['localhost', '127.0.0.1'], origins: ['https://relay.office.lan:9443'] });
  const http = relay.ports.http;
  const tls = relay.ports.tls;
  // [path, Origin header (undefined: none), Host header, allowed]
  const table = [
    ['/ws/tech', undefined, undefined, true],
    ['/ws/tech', `http://127.0.0.1:${http}`, undefined, true],
    ['/ws/tech', `http://localhost:${http}`, undefined, true],
    ['/ws/tech', `https://127.0.0.1:${tls}`, undefined, true],
    ['/ws/tech', 'https://relay.office.lan:9443', undefined, true],
    ['/ws/tech', 'https://evil.example', undefined, false],
    // DNS rebinding: a foreign name that resolves to the relay; the
    // browser sends that name as Host and as Origin.
    ['/ws/tech', `http://evil.example:${http}`, `evil.example:${http}`, false],
    ['/ws/tech', `http://127.0.0.1:${http + 1}`, undefined, false],
    ['/ws/tech', `https://127.0.0.1:${http}`, undefined, false],
    ['/ws/tech', 'null', undefined, false],
    ['/ws/tech', `http://127.0.0.1:${http}/`, undefined, false],
    ['/ws/device', undefined, undefined, true],
    ['/ws/device', `https://127.0.0.1:${tls}`, undefined, false],
    ['/ws/device', 'https://evil.example', undefined, false],
  ];
  for (const [p, origin, host, allowed] of table) {
    const url = p === '/ws/device' ? `wss://127.0.0.1:${tls}${p}` : `ws://127.0.0.1:${http}${p}`;
    const options = { origin, ...(host ? { headers: { Host: host } } : {}) };
    const what = `${p} Origin ${origin} Host ${host}`;
    const opened = await FakeDevice.open(url, options).then((peer) => (peer.close(), true), (err) => err.message);
    assert.equal(opened, allowed ? true : 'HTTP 403', what);
  }
});
