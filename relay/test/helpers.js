// A relay on free ports with a throw-away state folder, and scripted
// device and console peers.
import { rmSync } from 'node:fs';
import { copyFile, mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import net from 'node:net';
import path from 'node:path';
import tls from 'node:tls';
import WebSocket from 'ws';
import { Accounts } from '../src/accounts.js';
import { ensureCertificate } from '../src/certs.js';
import { Relay } from '../src/relay.js';

export const TOKEN = 'Anna Berg:test-token';
export const OTHER_TOKEN = 'Ben:other-token';

// Two technicians; a low scrypt cost keeps the logins quick.
async function testAccounts(stateDir) {
  const accounts = Accounts.inStateDir(stateDir);
  await accounts.set('Anna Berg', 'test-token', { cost: 1024, save: false });
  await accounts.set('Ben', 'other-token', { cost: 1024, save: false });
  return accounts;
}

// Limits high enough that only the tests about limits meet them.
const ROOMY = {
  enrollPerAddress: [1000, 1], enrollOverall: [1000, 1], loginPerAddress: [1000, 1],
  loginPerAccount: [1000, 1], connectPerAccount: [1000, 1],
};

// One certificate per test process: making an RSA key for every relay
// would dominate the run time.
let sharedCert = null;
async function certTemplate() {
  sharedCert ??= (async () => {
    const dir = await mkdtemp(path.join(os.tmpdir(), 'velmora-relay-cert-'));
    await ensureCertificate(dir);
    process.on('exit', () => rmSync(dir, { recursive: true, force: true }));
    return dir;
  })();
  return sharedCert;
}

export async function tempDir() {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'velmora-relay-test-'));
  const template = await certTemplate();
  for (const f of ['relay-cert.pem', 'relay-key.pem']) await copyFile(path.join(template, f), path.join(dir, f));
  return dir;
}

export async function startRelay(t, options = {}) {
  const stateDir = options.stateDir ?? (await tempDir());
  const lines = [];
  const closed = options.enrollCodes !== undefined || options.openEnrollment === false;
  const relay = new Relay({
    port: 0, httpPort: 0, stateDir, accounts: await testAccounts(stateDir), log: (l) => lines.push(l),
    openEnrollment: !closed, ...options, limits: { ...ROOMY, ...options.limits },
  });
  await relay.start();
  relay.lines = lines;
  t.after(async () => {
    await relay.stop();
    if (!options.stateDir) await rm(stateDir, { recursive: true, force: true });
  });
  return relay;
}

// A WebSocket peer that collects what it receives and lets a test wait
// for the next message of a given kind.
class Peer {
  constructor(ws) {
    this.ws = ws;
    this.queue = [];
    this.waiters = [];
    this.closed = new Promise((resolve) => ws.on('close', (code) => resolve(code)));
    ws.on('error', () => {});
    ws.on('message', (data, isBinary) => {
      const item = isBinary ? { binary: Buffer.from(data) } : JSON.parse(data.toString());
      this.queue.push(item);
      this.wake();
    });
  }

  // The peer's socket is kept (`socket`), so that a test can stop reading
  // from it as a stuck peer would.
  static open(url, options = {}) {
    return new Promise((resolve, reject) => {
      let socket = null;
      const createConnection = (opts) => {
        socket = opts.protocol === 'wss:' || url.startsWith('wss:') ? tls.connect(opts) : net.connect(opts);
        return socket;
      };
      const ws = new WebSocket(url, { rejectUnauthorized: false, createConnection, ...options });
      const peer = new this(ws);
      peer.socket = socket;
      ws.once('open', () => resolve(peer));
      ws.once('error', reject);
      ws.once('unexpected-response', (_req, res) => reject(new Error(`HTTP ${res.statusCode}`)));
    });
  }

  wake() {
    for (const w of [...this.waiters]) {
      const i = this.queue.findIndex(w.match);
      if (i >= 0) {
        const [item] = this.queue.splice(i, 1);
        this.waiters.splice(this.waiters.indexOf(w), 1);
        clearTimeout(w.timer);
        w.resolve(item);
      }
    }
  }

  // Waits for the next message with this `t` ('binary' for a binary frame).
  next(t, timeoutMs = 3000) {
    const match = (m) => (t === 'binary' ? m.binary !== undefined : m.t === t);
    return new Promise((resolve, reject) => {
      const w = { match, resolve };
      w.timer = setTimeout(() => {
        this.waiters.splice(this.waiters.indexOf(w), 1);
        reject(new Error(`no "${t}" within ${timeoutMs} ms; got ${JSON.stringify(this.queue)}`));
      }, timeoutMs);
      this.waiters.push(w);
      this.wake();
    });
  }

  // True if no message with this `t` arrives within `ms`.
  async none(t, ms = 200) {
    try {
      await this.next(t, ms);
      return false;
    } catch {
      return true;
    }
  }

  send(obj) {
    this.ws.send(typeof obj === 'string' || Buffer.isBuffer(obj) ? obj : JSON.stringify(obj));
  }

  close() {
    this.ws.terminate();
  }
}

export class FakeDevice extends Peer {
  static async connect(relay, hello = {}, options = {}) {
    const dev = await this.open(`wss://127.0.0.1:${relay.ports.tls}/ws/device`, options);
    dev.key = hello.key ?? 'ab'.repeat(32);
    dev.send({ t: 'hello', key: dev.key, name: 'KASSE-1', platform: 'windows', version: '1.0', ...hello });
    return dev;
  }

  async login(relay, hello = {}) {
    const w = await this.next('welcome');
    this.id = w.id;
    return this;
  }
}

export class FakeConsole extends Peer {
  static async connect(relay, { token = TOKEN, ...options } = {}) {
    const con = await this.open(`ws://127.0.0.1:${relay.ports.http}/ws/tech`, options);
    con.send({ t: 'login', token });
    return con;
  }
}

export async function onlineDevice(relay, hello) {
  const dev = await FakeDevice.connect(relay, hello);
  return dev.login();
}

export async function readyConsole(relay, opts) {
  const con = await FakeConsole.connect(relay, opts);
  await con.next('ready');
  return con;
}

// A screen update with one tile per rectangle; the "JPEG" is a start
// marker, a few bytes and an end marker, which is all the readers look at.
const JPEG = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 0xff, 0xd9]);
export function screenUpdate(rects, jpeg = JPEG) {
  const parts = [Buffer.from([1, rects.length >> 8, rects.length & 0xff])];
  for (const [x, y, w, h] of rects) {
    const head = Buffer.alloc(12);
    head.writeUInt16BE(x, 0);
    head.writeUInt16BE(y, 2);
    head.writeUInt16BE(w, 4);
    head.writeUInt16BE(h, 6);
    head.writeUInt32BE(jpeg.length, 8);
    parts.push(head, jpeg);
  }
  return Buffer.concat(parts);
}

// Drives a console and a device up to `state` of a session: 'requested',
// 'challenged', 'authing' or 'running' (the device accepts whatever proof
// comes). `con` and `dev` may be given.
export async function sessionUpTo(relay, state, { w = 640, h = 480, dev, con } = {}) {
  dev ??= await onlineDevice(relay);
  con ??= await readyConsole(relay);
  con.send({ t: 'connect', id: dev.id });
  const req = await dev.next('request');
  await con.next('requested');
  const out = { dev, con, sid: req.sid, req };
  if (state === 'requested') return out;
  dev.send({ t: 'challenge', sid: req.sid, nonce: 'n'.repeat(32) });
  await con.next('challenge');
  if (state === 'challenged') return out;
  con.send({ t: 'auth', proof: '0'.repeat(64) });
  await dev.next('auth');
  if (state === 'authing') return out;
  dev.send({ t: 'accept', sid: req.sid, w, h, platform: 'windows' });
  await con.next('accept');
  return out;
}

export function runningSession(relay, size) {
  return sessionUpTo(relay, 'running', size);
}
