// The relay: devices log in at /ws/device (TLS), technicians' consoles at
// /ws/tech with their account's token; one console is paired with one
// device for a session, and the relay carries the session's messages both
// ways. The console's files are served from the same servers.
//
// Nothing a peer sends can make the relay hold much: before a login a
// connection may send a few KiB, connections are capped in total and per
// address, a console gets at most a few screen updates it has not
// acknowledged, and a peer whose send queue grows past its bound is
// dropped.
import { promises as fs } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebSocketServer } from 'ws';
import { Accounts, splitToken } from './accounts.js';
import { AuditLog } from './audit.js';
import { ensureCertificate } from './certs.js';
import { consoleMessage, deviceHello, deviceMessage, isDeviceName, parseObject } from './messages.js';
import { checkScreenUpdate } from './screen_update.js';
import { randomHex, secretEquals } from './secret.js';
import { DEFAULT_SETTINGS, SettingsError, checkSettings, loadSettingsFile, resolveSettings } from './settings.js';
import { makeStaticHandler } from './static_files.js';
import { DeviceStore, isDeviceId } from './store.js';
import { Bucket, Buckets } from './throttle.js';

const here = path.dirname(fileURLToPath(import.meta.url));

const DEFAULTS = {
  stateDir: null,
  consoleDir: path.join(here, '..', 'console'),
  accounts: null, // an Accounts; by default "technicians.json" in the state folder
  helloTimeoutMs: 10000,
  pingIntervalMs: 25000,
  idleTimeoutMs: 75000, // devices ping every 20 s
  fixedTimeoutMs: 10000,
  admissionTimeoutMs: 30000, // request until accept
  maxPreLoginBytes: 8 * 1024, // everything a connection may send before its hello or login
  maxDeviceMessage: 16 * 1024 * 1024,
  maxConsoleMessage: 64 * 1024,
  maxUnackedUpdates: 4, // screen updates a console holds without an ack (the device sends two)
  maxConsoleBacklog: 32 * 1024 * 1024, // bytes queued for a console
  maxDeviceBacklog: 1024 * 1024, // bytes queued for a device
  maxPendingFixed: 4,
  maxPendingLogins: 4, // token checks (scrypt, 16 MiB each) running at once
  maxBadMessages: 50,
  // [attempts at once, ms until one more]
  limits: {
    enrollPerAddress: [5, 60000], // wrong codes
    enrollOverall: [20, 3000],
    loginPerAddress: [10, 6000], // wrong technician tokens
    loginPerAccount: [10, 6000],
    connectPerAccount: [20, 3000], // session requests of one technician
  },
  now: Date.now,
  log: (line) => console.log(line),
};

const SETTING_KEYS = Object.keys(DEFAULT_SETTINGS);

const q = (s) => JSON.stringify(String(s));
const short = (sid) => sid.slice(0, 8);

function listen(server, port, host) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      resolve(server.address().port);
    });
  });
}

function refuseUpgrade(socket, status) {
  socket.on('error', () => {});
  socket.end(`HTTP/1.1 ${status}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
  setTimeout(() => socket.destroy(), 1000).unref();
}

function isLoopback(host) {
  return host === 'localhost' || host === '::1' || /^127\./.test(host);
}

function originOf(scheme, host, port, defaultPort) {
  const h = net.isIPv6(host) ? `[${host}]` : host;
  return new URL(port === defaultPort ? `${scheme}://${h}` : `${scheme}://${h}:${port}`).origin;
}

class Session {
  constructor(device, tech) {
    this.sid = randomHex(16);
    this.device = device;
    this.tech = tech;
    this.state = 'requested'; // requested → challenged → authing → running
    this.w = 0;
    this.h = 0;
    this.ended = false;
    this.unacked = 0; // updates sent to the console and not yet acknowledged
    this.updates = 0;
    this.bytes = 0;
  }
}

export class Relay {
  constructor(options = {}) {
    this.opts = { ...DEFAULTS, ...options, limits: { ...DEFAULTS.limits, ...options.limits } };
    if (!this.opts.stateDir) throw new SettingsError('relay: no state folder given');
    this.log = this.opts.log;
    this.devices = new Map(); // device ID → logged-in device link
    this.servers = [];
    this.ports = {};
    this.connections = new Map(); // address → open sockets
    this.connectionCount = 0;
    this.refusedConnections = 0;
    this.pendingLogins = 0;
  }

  async start() {
    const o = this.opts;
    await fs.mkdir(o.stateDir, { recursive: true, mode: 0o700 });
    const fromFile = await loadSettingsFile(o.stateDir);
    const given = Object.fromEntries(SETTING_KEYS.filter((k) => o[k] !== undefined).map((k) => [k, o[k]]));
    const s = resolveSettings(fromFile, checkSettings(given, 'options'), path.join(o.stateDir, 'settings.json'));
    this.settings = s;
    this.enrollCodes = s.enrollCodes;

    this.accounts = o.accounts ?? (await Accounts.inStateDir(o.stateDir).load());
    if (this.accounts.size === 0) {
      throw new SettingsError(
        `no technician accounts in ${path.join(o.stateDir, 'technicians.json')}; ` +
          `add one with: velmora-relay --state ${o.stateDir} --add-technician NAME`,
      );
    }
    this.cert = await ensureCertificate(o.stateDir, { names: s.certNames });
    this.store = new DeviceStore(path.join(o.stateDir, 'devices.json'));
    await this.store.load();
    this.audit = new AuditLog(path.join(o.stateDir, 'audit.log'), {
      onError: (err) => this.log(`relay: audit log: ${err.message}`),
    });

    const lim = o.limits;
    const buckets = ([n, ms]) => new Buckets(n, ms, o.now);
    this.enrollByAddress = buckets(lim.enrollPerAddress);
    this.enrollOverall = new Bucket(lim.enrollOverall[0], lim.enrollOverall[1], o.now);
    this.loginByAddress = buckets(lim.loginPerAddress);
    this.loginByAccount = buckets(lim.loginPerAccount);
    this.connectByAccount = buckets(lim.connectPerAccount);

    this.deviceWss = new WebSocketServer({ noServer: true, maxPayload: o.maxDeviceMessage, perMessageDeflate: false });
    this.techWss = new WebSocketServer({ noServer: true, maxPayload: o.maxConsoleMessage, perMessageDeflate: false });
    this.deviceWss.on('connection', (ws, req, budget) => this.onDevice(ws, req, budget));
    this.techWss.on('connection', (ws, req, budget) => this.onTech(ws, req, budget));

    const serveFile = makeStaticHandler(o.consoleDir);
    const tlsServer = https.createServer(
      { cert: this.cert.cert, key: this.cert.key, minVersion: 'TLSv1.2', handshakeTimeout: 10000 },
      serveFile,
    );
    tlsServer.on('upgrade', (req, socket, head) => this.route(req, socket, head, true));
    this.trackServer(tlsServer);
    this.ports.tls = await listen(tlsServer, s.port, s.host);

    if (s.httpPort !== null) {
      const plain = http.createServer(serveFile);
      plain.on('upgrade', (req, socket, head) => this.route(req, socket, head, false));
      this.trackServer(plain);
      this.ports.http = await listen(plain, s.httpPort, s.httpHost);
      if (!isLoopback(s.httpHost)) {
        this.log(`relay: warning: plain HTTP on ${s.httpHost} carries technician tokens unencrypted; prefer https`);
      }
    }
    this.origins = this.allowedOrigins();
    if (s.openEnrollment) this.log('relay: warning: open enrollment: every new device may enroll without a code');
    else if (this.enrollCodes.length === 0) this.log('relay: enrollment closed (no codes): only known devices log in');

    this.livenessTimer = setInterval(() => this.checkLiveness(), o.pingIntervalMs);
    this.livenessTimer.unref();
  }

  // Every socket counts against the caps from its first byte, TLS
  // handshakes included.
  trackServer(server) {
    const s = this.settings;
    server.on('connection', (socket) => {
      const addr = socket.remoteAddress ?? '?';
      const n = this.connections.get(addr) ?? 0;
      if (this.connectionCount >= s.maxConnections || n >= s.maxConnectionsPerAddress) {
        this.refusedConnections++;
        socket.destroy();
        return;
      }
      this.connections.set(addr, n + 1);
      this.connectionCount++;
      socket.once('close', () => {
        this.connectionCount--;
        const left = (this.connections.get(addr) ?? 1) - 1;
        if (left > 0) this.connections.set(addr, left);
        else this.connections.delete(addr);
      });
    });
    server.on('clientError', (_err, socket) => socket.destroy());
    server.on('tlsClientError', () => {});
    server.headersTimeout = 10000;
    server.requestTimeout = 15000;
    this.servers.push(server);
  }

  async stop() {
    clearInterval(this.livenessTimer);
    for (const wss of [this.deviceWss, this.techWss]) {
      if (!wss) continue;
      for (const ws of wss.clients) ws.terminate();
      wss.close();
    }
    await Promise.all(
      this.servers.map(
        (s) =>
          new Promise((resolve) => {
            s.close(() => resolve());
            s.closeAllConnections?.();
          }),
      ),
    );
    await this.store?.writing;
  }

  get fingerprint() {
    return this.cert.fingerprint;
  }

  get fingerprintHex() {
    return this.cert.fingerprintHex;
  }

  // The browser origins that may open a console connection: those of the
  // certificate's names on the relay's ports, and the configured ones.
  // Never derived from the request (its Host header is the caller's).
  allowedOrigins() {
    const set = new Set(this.settings.origins);
    for (const name of this.settings.certNames) {
      set.add(originOf('https', name, this.ports.tls, 443));
      if (this.ports.http !== undefined) set.add(originOf('http', name, this.ports.http, 80));
    }
    return set;
  }

  route(req, socket, head, tls) {
    socket.on('error', () => {});
    let pathname;
    try {
      pathname = new URL(req.url, 'http://x').pathname;
    } catch {
      refuseUpgrade(socket, '400 Bad Request');
      return;
    }
    const origin = req.headers.origin;
    let wss;
    if (pathname === '/ws/device' && (tls || this.settings.plainDevices)) {
      // Devices send no Origin; a browser always does, and no web page may
      // enroll or impersonate a device.
      if (origin !== undefined) {
        refuseUpgrade(socket, '403 Forbidden');
        return;
      }
      wss = this.deviceWss;
    } else if (pathname === '/ws/tech') {
      // Programs other than browsers send no Origin; they still need a token.
      if (origin !== undefined && !this.origins.has(origin)) {
        refuseUpgrade(socket, '403 Forbidden');
        return;
      }
      wss = this.techWss;
    } else {
      refuseUpgrade(socket, '404 Not Found');
      return;
    }
    const budget = this.preLoginBudget(socket, head.length);
    if (!budget) return;
    wss.handleUpgrade(req, socket, head, (ws) => wss.emit('connection', ws, req, budget));
  }

  // Counts the bytes that arrive before the peer has logged in and closes
  // the connection past the small limit, before any large frame is read.
  preLoginBudget(socket, already) {
    let left = this.opts.maxPreLoginBytes - already;
    if (left < 0) {
      socket.destroy();
      return null;
    }
    const onData = (chunk) => {
      left -= chunk.length;
      if (left < 0) socket.destroy();
    };
    socket.on('data', onData);
    return { release: () => socket.off('data', onData) };
  }

  watch(ws) {
    ws.lastSeen = Date.now();
    const seen = () => {
      ws.lastSeen = Date.now();
    };
    ws.on('ping', seen);
    ws.on('pong', seen);
    ws.on('message', seen);
    ws.on('error', () => {});
  }

  checkLiveness() {
    const now = Date.now();
    for (const wss of [this.deviceWss, this.techWss]) {
      for (const ws of wss.clients) {
        if (now - ws.lastSeen > this.opts.idleTimeoutMs) ws.terminate();
        else if (ws.readyState === ws.OPEN) ws.ping();
      }
    }
  }

  // Sends to a peer unless its queue has grown past `limit`; then the peer
  // has fallen behind and is dropped. Returns 'sent', 'closed' or 'dropped'.
  sendBounded(ws, data, limit) {
    if (ws.readyState !== ws.OPEN) return 'closed';
    if (ws.bufferedAmount > limit) {
      ws.terminate();
      return 'dropped';
    }
    ws.send(data, { binary: typeof data !== 'string' });
    return 'sent';
  }

  toDevice(link, obj) {
    const r = this.sendBounded(link.ws, JSON.stringify(obj), this.opts.maxDeviceBacklog);
    if (r === 'dropped') {
      this.log(`relay: device ${link.id ?? '?'}: does not read its messages; connection closed`);
      this.deviceGone(link, 'device_slow');
    }
    return r === 'sent';
  }

  toTech(tech, obj) {
    const r = this.sendBounded(tech.ws, JSON.stringify(obj), this.opts.maxConsoleBacklog);
    if (r === 'dropped') {
      this.log(`relay: console of ${q(tech.operator || '?')} does not read its messages; connection closed`);
      if (tech.session) this.endSession(tech.session, { toDevice: true, reason: 'console_slow' });
    }
    return r === 'sent';
  }

  // --- devices -------------------------------------------------------------

  onDevice(ws, req, budget) {
    this.watch(ws);
    const link = {
      ws, id: null, state: 'hello', session: null, fixed: new Map(), bad: 0, addr: req.socket.remoteAddress, budget,
    };
    const helloTimer = setTimeout(() => {
      if (link.state === 'hello' || link.state === 'checking') ws.terminate();
    }, this.opts.helloTimeoutMs);
    ws.on('message', (data, isBinary) => {
      try {
        this.onDeviceMessage(link, data, isBinary);
      } catch (err) {
        this.log(`relay: device ${link.id ?? '?'}: ${err.message}; connection closed`);
        ws.terminate();
      }
    });
    ws.on('close', () => {
      clearTimeout(helloTimer);
      this.deviceGone(link);
    });
  }

  onDeviceMessage(link, data, isBinary) {
    if (link.state === 'hello') {
      const m = isBinary ? null : parseObject(data);
      const hello = m && m.t === 'hello' ? deviceHello(m) : null;
      if (!hello) {
        this.refuseDevice(link, 'protocol');
        return;
      }
      link.state = 'checking';
      this.login(link, hello).catch((err) => {
        this.log(`relay: login failed: ${err.message}`);
        this.refuseDevice(link, 'internal');
      });
      return;
    }
    if (link.state !== 'online') return; // nothing counts until the welcome is out
    if (isBinary) {
      this.onScreenUpdate(link, data);
      return;
    }
    const raw = parseObject(data);
    const m = raw && deviceMessage(raw);
    if (!m) {
      this.noteBad(link);
      return;
    }
    if (m.t === 'fixed_result') {
      const waiting = link.fixed.get(m.nonce);
      if (!waiting) return;
      link.fixed.delete(m.nonce);
      clearTimeout(waiting.timer);
      this.audit.write('set_fixed_result', { operator: waiting.tech.operator, device: link.id, ok: m.ok });
      this.toTech(waiting.tech, { t: 'fixed_result', id: link.id, ok: m.ok });
      return;
    }
    const s = link.session;
    if (!s || s.sid !== m.sid) return; // not about the session this relay carries
    switch (m.t) {
      case 'challenge':
        if (s.state !== 'requested') return;
        s.state = 'challenged';
        this.toTech(s.tech, { t: 'challenge', id: link.id, nonce: m.nonce });
        break;
      case 'accept':
        if (s.state !== 'authing') return;
        s.state = 'running';
        s.w = m.w;
        s.h = m.h;
        this.log(`relay: session ${short(s.sid)} device ${link.id} running for ${q(s.tech.operator)} (${m.w}x${m.h})`);
        this.audit.write('session_start', this.sessionFields(s, { w: m.w, h: m.h }));
        this.toTech(s.tech, { t: 'accept', id: link.id, w: m.w, h: m.h, platform: m.platform });
        break;
      case 'reject':
        this.endSession(s, { toDevice: false, reason: `rejected: ${m.reason || 'no reason'}` });
        this.toTech(s.tech, { t: 'reject', id: link.id, reason: m.reason, wait: m.wait });
        break;
      case 'screen':
        if (s.state !== 'running') return;
        s.w = m.w;
        s.h = m.h;
        this.toTech(s.tech, { t: 'screen', w: m.w, h: m.h });
        break;
      case 'end':
        this.endSession(s, { toDevice: false, toTech: 'device' });
        break;
    }
  }

  noteBad(link) {
    if (++link.bad > this.opts.maxBadMessages) {
      this.log(`relay: device ${link.id}: too many malformed messages; connection closed`);
      link.ws.terminate();
    }
  }

  onScreenUpdate(link, data) {
    const s = link.session;
    if (!s || s.state !== 'running') return;
    const problem = checkScreenUpdate(data, s.w, s.h);
    if (problem) {
      this.log(`relay: device ${link.id}: malformed screen update (${problem}); session ended`);
      this.endSession(s, { toDevice: true, toTech: 'bad_update' });
      return;
    }
    const techWs = s.tech.ws;
    if (s.unacked >= this.opts.maxUnackedUpdates || techWs.bufferedAmount > this.opts.maxConsoleBacklog) {
      this.log(`relay: session ${short(s.sid)}: console does not keep up; session ended`);
      this.endSession(s, { toDevice: true, toTech: 'slow' });
      return;
    }
    s.unacked++;
    s.updates++;
    s.bytes += data.length;
    techWs.send(data, { binary: true });
  }

  refuseDevice(link, reason, audit = null) {
    link.state = 'refused';
    if (audit) this.audit.write('device_refused', { addr: link.addr, reason, ...audit });
    if (link.ws.readyState === link.ws.OPEN) link.ws.send(JSON.stringify({ t: 'error', reason }));
    link.ws.close();
    setTimeout(() => link.ws.terminate(), 2000).unref();
  }

  codeAccepted(code) {
    let ok = false;
    for (const c of this.enrollCodes) ok = secretEquals(c, code) || ok; // no early exit
    return ok;
  }

  // Whether a new device from `addr` may enroll; refuses it if not.
  mayEnroll(link, hello) {
    const addr = link.addr;
    if (!this.settings.openEnrollment && this.enrollCodes.length === 0) {
      this.log(`relay: new device from ${addr} refused: enrollment is closed`);
      this.refuseDevice(link, 'enroll', { detail: 'enrollment closed' });
      return false;
    }
    // Attempts beyond the limits are refused unseen, so guessing gains nothing.
    if (!this.enrollByAddress.available(addr) || !this.enrollOverall.available()) {
      this.refuseDevice(link, 'throttled');
      return false;
    }
    if (this.settings.openEnrollment) {
      // Each enrollment adds a record: open enrollment is limited like guessing.
      this.enrollByAddress.take(addr);
      this.enrollOverall.take();
      return true;
    }
    if (this.codeAccepted(hello.enroll)) return true;
    this.enrollByAddress.take(addr);
    this.enrollOverall.take();
    const throttled = !this.enrollByAddress.available(addr) || !this.enrollOverall.available();
    this.log(`relay: new device from ${addr} refused: enrollment code not accepted${throttled ? '; attempts now limited' : ''}`);
    this.refuseDevice(link, 'enroll', { detail: throttled ? 'wrong code; attempts now limited' : 'wrong code' });
    return false;
  }

  async login(link, hello) {
    const info = { name: hello.name, platform: hello.platform };
    if (!isDeviceName(hello.name)) {
      this.refuseDevice(link, 'name', { detail: 'unusable device name' });
      return;
    }
    if (!/^[0-9a-f]{64}$/.test(hello.key)) {
      this.refuseDevice(link, 'key');
      return;
    }
    let id = hello.id;
    if (isDeviceId(id) && this.store.get(id)) {
      if (!this.store.keyMatches(id, hello.key)) {
        this.log(`relay: device ${id} refused: wrong device key (from ${link.addr})`);
        this.refuseDevice(link, 'key', { device: id });
        return;
      }
      await this.store.updateInfo(id, info);
    } else {
      // A new device, or one this relay has forgotten; the relay picks its ID.
      if (!this.mayEnroll(link, hello)) return;
      id = await this.store.register(null, hello.key, info);
      this.log(`relay: device ${id} enrolled (${q(hello.name)} from ${link.addr})`);
      this.audit.write('device_enrolled', { device: id, name: hello.name, addr: link.addr });
    }
    if (link.ws.readyState !== link.ws.OPEN) return;
    const previous = this.devices.get(id);
    if (previous) {
      // The same device again (a reconnect before the old link timed out).
      previous.replaced = true;
      this.deviceGone(previous);
      previous.ws.terminate();
    }
    link.id = id;
    link.name = hello.name;
    link.platform = hello.platform;
    link.state = 'online';
    link.budget.release();
    this.devices.set(id, link);
    link.ws.send(JSON.stringify({ t: 'welcome', id }));
    this.log(`relay: device ${id} online (${q(hello.name)} from ${link.addr})`);
  }

  deviceGone(link, reason = 'device_gone') {
    if (link.gone) return;
    link.gone = true;
    if (link.session) this.endSession(link.session, { toDevice: false, toTech: reason });
    for (const w of link.fixed.values()) clearTimeout(w.timer);
    link.fixed.clear();
    if (link.id && this.devices.get(link.id) === link) {
      this.devices.delete(link.id);
      this.log(`relay: device ${link.id} offline`);
    }
  }

  // --- consoles ------------------------------------------------------------

  onTech(ws, req, budget) {
    this.watch(ws);
    const tech = { ws, addr: req.socket.remoteAddress, state: 'login', operator: '', session: null, bad: 0, budget };
    const loginTimer = setTimeout(() => {
      if (tech.state !== 'ready') ws.terminate();
    }, this.opts.helloTimeoutMs);
    ws.on('message', (data, isBinary) => {
      try {
        this.onTechMessage(tech, data, isBinary);
      } catch (err) {
        this.log(`relay: console: ${err.message}; connection closed`);
        ws.terminate();
      }
    });
    ws.on('close', () => {
      clearTimeout(loginTimer);
      if (tech.session) this.endSession(tech.session, { toDevice: true });
      if (tech.state === 'ready') this.audit.write('logout', { operator: tech.operator, addr: tech.addr });
    });
  }

  refuseTech(tech, reason, code) {
    tech.state = 'refused';
    this.toTech(tech, { t: 'error', reason });
    tech.ws.close(code, reason);
    setTimeout(() => tech.ws.terminate(), 2000).unref();
  }

  // Every login attempt costs its address a token (given back when it
  // succeeds), so parallel guesses cannot outrun the limit, and at most a
  // few token checks (scrypt) run at once. An account that has seen too
  // many wrong tokens is closed to the addresses that tried recently, not
  // to a technician logging in from elsewhere.
  techLogin(tech, m) {
    const account = splitToken(m?.token)?.name.slice(0, 64) ?? '';
    if (!m || m.t !== 'login') {
      this.refuseTech(tech, 'token', 4001);
      return;
    }
    const fresh = this.loginByAddress.full(tech.addr);
    if (this.pendingLogins >= this.opts.maxPendingLogins || !this.loginByAddress.take(tech.addr) ||
        (account && !fresh && !this.loginByAccount.available(account))) {
      this.refuseTech(tech, 'throttled', 4029);
      return;
    }
    tech.state = 'checking';
    this.pendingLogins++;
    this.accounts.check(m.token).then(
      (name) => {
        this.pendingLogins--;
        if (tech.ws.readyState !== tech.ws.OPEN) return;
        if (!name) {
          if (account) this.loginByAccount.take(account);
          this.log(`relay: console login refused from ${tech.addr}`);
          this.audit.write('login_failed', { account, addr: tech.addr });
          this.refuseTech(tech, 'token', 4001);
          return;
        }
        this.loginByAddress.get(tech.addr).giveBack();
        tech.state = 'ready';
        tech.operator = name;
        tech.budget.release();
        this.log(`relay: technician ${q(name)} logged in from ${tech.addr}`);
        this.audit.write('login', { operator: name, addr: tech.addr });
        this.toTech(tech, { t: 'ready', operator: name });
      },
      (err) => {
        this.pendingLogins--;
        this.log(`relay: console login: ${err.message}`);
        this.refuseTech(tech, 'internal', 1011);
      },
    );
  }

  onTechMessage(tech, data, isBinary) {
    if (isBinary) {
      tech.ws.close(1003, 'text only');
      return;
    }
    const raw = parseObject(data);
    const m = raw && consoleMessage(raw);
    if (tech.state === 'login') {
      this.techLogin(tech, m);
      return;
    }
    if (tech.state !== 'ready') return;
    if (!m) {
      this.toTech(tech, { t: 'error', reason: 'bad_message' });
      if (++tech.bad > this.opts.maxBadMessages) tech.ws.close(1008, 'malformed');
      return;
    }
    const s = tech.session;
    switch (m.t) {
      case 'login':
        break;
      case 'list':
        this.toTech(tech, {
          t: 'devices',
          devices: [...this.devices.values()].map((d) => ({
            id: d.id, name: d.name, platform: d.platform, busy: d.session !== null,
          })),
        });
        break;
      case 'connect':
        this.connect(tech, m.id);
        break;
      case 'auth':
        if (!s || s.state !== 'challenged') return;
        s.state = 'authing';
        this.toDevice(s.device, { t: 'auth', sid: s.sid, proof: m.proof });
        break;
      case 'end':
        if (s) this.endSession(s, { toDevice: true, toTech: 'technician' });
        break;
      case 'set_fixed':
        this.setFixed(tech, m.key);
        break;
      case 'ack':
        // Never more acks than updates: a console cannot open the device's window.
        if (!s || s.state !== 'running' || s.unacked === 0) return;
        s.unacked--;
        this.toDevice(s.device, m);
        break;
      case 'refresh':
      case 'quality':
      case 'input':
        if (!s || s.state !== 'running') return;
        this.toDevice(s.device, m.t === 'input' ? m.input : m);
        break;
    }
  }

  connect(tech, id) {
    if (tech.session) {
      this.toTech(tech, { t: 'reject', id, reason: 'in_session' });
      return;
    }
    if (!this.connectByAccount.take(tech.operator)) {
      this.toTech(tech, { t: 'reject', id, reason: 'throttled' });
      return;
    }
    const device = this.devices.get(id);
    if (!device) {
      this.toTech(tech, { t: 'reject', id, reason: 'offline' });
      return;
    }
    if (device.session) {
      this.toTech(tech, { t: 'reject', id, reason: 'busy' });
      return;
    }
    const s = new Session(device, tech);
    device.session = s;
    tech.session = s;
    // A device that never answers must not hold the console (or itself) forever.
    s.admissionTimer = setTimeout(() => {
      if (s.state !== 'running') this.endSession(s, { toDevice: true, toTech: 'timeout' });
    }, this.opts.admissionTimeoutMs);
    s.admissionTimer.unref();
    this.audit.write('session_request', this.sessionFields(s));
    this.toDevice(device, { t: 'request', sid: s.sid, operator: tech.operator });
    this.toTech(tech, { t: 'requested', id });
  }

  sessionFields(s, more = {}) {
    return { operator: s.tech.operator, addr: s.tech.addr, device: s.device.id, sid: s.sid, ...more };
  }

  // Only a technician who is in a running session with the device (and so
  // has proved the password or the current key) may change its unattended
  // key: the device takes "set_fixed" from the relay at any time.
  setFixed(tech, key) {
    const s = tech.session;
    if (!s || s.state !== 'running') {
      this.toTech(tech, { t: 'fixed_result', ok: false, reason: 'no_session' });
      return;
    }
    const device = s.device;
    if (device.fixed.size >= this.opts.maxPendingFixed) {
      this.toTech(tech, { t: 'fixed_result', id: device.id, ok: false, reason: 'busy' });
      return;
    }
    const nonce = randomHex(16);
    const timer = setTimeout(() => {
      if (device.fixed.delete(nonce)) this.toTech(tech, { t: 'fixed_result', id: device.id, ok: false, reason: 'timeout' });
    }, this.opts.fixedTimeoutMs);
    timer.unref();
    device.fixed.set(nonce, { tech, timer });
    this.log(`relay: session ${short(s.sid)}: ${q(tech.operator)} ${key ? 'sets' : 'removes'} the unattended key of device ${device.id}`);
    this.audit.write('set_fixed', this.sessionFields(s, { action: key ? 'set' : 'clear' }));
    this.toDevice(device, { t: 'set_fixed', key, nonce });
  }

  endSession(s, { toDevice, toTech = null, reason = null }) {
    if (s.ended) return;
    s.ended = true;
    clearTimeout(s.admissionTimer);
    if (s.device.session === s) s.device.session = null;
    if (s.tech.session === s) s.tech.session = null;
    if (toDevice) this.toDevice(s.device, { t: 'end', sid: s.sid });
    if (toTech) this.toTech(s.tech, { t: 'end', id: s.device.id, reason: toTech });
    const why = reason ?? toTech ?? 'console left';
    this.audit.write('session_end', this.sessionFields(s, { state: s.state, reason: why, updates: s.updates, bytes: s.bytes }));
    if (s.state === 'running') {
      this.log(`relay: session ${short(s.sid)} device ${s.device.id} ended (${why}; ${s.updates} updates, ${s.bytes} bytes)`);
    }
  }
}
