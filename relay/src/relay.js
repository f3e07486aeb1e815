// The relay: devices log in at /ws/device (TLS), technicians' consoles at
// /ws/tech after presenting the token; one console is paired with one
// device for a session, and the relay carries the session's messages both
// ways. The console's files are served from the same servers.
import { promises as fs } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebSocketServer } from 'ws';
import { ensureCertificate } from './certs.js';
import { consoleMessage, deviceHello, deviceMessage, parseObject } from './messages.js';
import { checkScreenUpdate } from './screen_update.js';
import { randomHex, randomToken, secretEquals } from './secret.js';
import { makeStaticHandler } from './static_files.js';
import { DeviceStore, isDeviceId } from './store.js';

const here = path.dirname(fileURLToPath(import.meta.url));

const DEFAULTS = {
  host: '127.0.0.1',
  port: 8443, // TLS: devices, consoles, console files
  httpPort: 8080, // plain, always on 127.0.0.1: consoles and console files; null turns it off
  plainDevices: false, // also accept devices on the plain port
  stateDir: null,
  consoleDir: path.join(here, '..', 'console'),
  token: null,
  enrollCodes: [],
  helloTimeoutMs: 10000,
  pingIntervalMs: 25000,
  idleTimeoutMs: 75000, // devices ping every 20 s
  fixedTimeoutMs: 10000,
  admissionTimeoutMs: 30000, // request until accept
  maxDeviceMessage: 16 * 1024 * 1024,
  maxConsoleMessage: 64 * 1024,
  maxConsoleBacklog: 32 * 1024 * 1024,
  maxBadMessages: 50,
  log: (line) => console.log(line),
};

const q = (s) => JSON.stringify(String(s));

function sendJson(ws, obj) {
  if (ws.readyState === ws.OPEN) ws.send(JSON.stringify(obj));
}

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

async function loadSettings(stateDir) {
  const file = path.join(stateDir, 'settings.json');
  let text;
  try {
    text = await fs.readFile(file, 'utf8');
  } catch (err) {
    if (err.code !== 'ENOENT') throw err;
    // A template the operator can fill in; an empty list lets every new device enroll.
    await fs.writeFile(file, JSON.stringify({ enrollCodes: [] }, null, 2) + '\n', { mode: 0o600 });
    return { enrollCodes: [] };
  }
  let data;
  try {
    data = JSON.parse(text);
  } catch {
    throw new Error(`${file}: not valid JSON`);
  }
  const codes = Array.isArray(data?.enrollCodes) ? data.enrollCodes.filter((c) => typeof c === 'string' && c) : [];
  return { enrollCodes: codes };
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
    this.updates = 0;
    this.bytes = 0;
  }
}

export class Relay {
  constructor(options = {}) {
    this.opts = { ...DEFAULTS, ...options };
    if (!this.opts.stateDir) throw new Error('relay: no state folder given');
    this.log = this.opts.log;
    this.devices = new Map(); // device ID → logged-in device link
    this.servers = [];
    this.ports = {};
  }

  async start() {
    const o = this.opts;
    await fs.mkdir(o.stateDir, { recursive: true, mode: 0o700 });
    this.cert = await ensureCertificate(o.stateDir);
    this.store = new DeviceStore(path.join(o.stateDir, 'devices.json'));
    await this.store.load();
    const settings = await loadSettings(o.stateDir);
    this.enrollCodes = [...settings.enrollCodes, ...o.enrollCodes];
    this.token = o.token ?? randomToken();

    this.deviceWss = new WebSocketServer({ noServer: true, maxPayload: o.maxDeviceMessage, perMessageDeflate: false });
    this.techWss = new WebSocketServer({ noServer: true, maxPayload: o.maxConsoleMessage, perMessageDeflate: false });
    this.deviceWss.on('connection', (ws, req) => this.onDevice(ws, req));
    this.techWss.on('connection', (ws, req) => this.onTech(ws, req));

    const serveFile = makeStaticHandler(o.consoleDir);
    const tlsServer = https.createServer({ cert: this.cert.cert, key: this.cert.key, minVersion: 'TLSv1.2' }, serveFile);
    tlsServer.on('upgrade', (req, socket, head) => this.route(req, socket, head, true));
    this.trackServer(tlsServer);
    this.ports.tls = await listen(tlsServer, o.port, o.host);

    if (o.httpPort !== null && o.httpPort !== undefined) {
      const plain = http.createServer(serveFile);
      plain.on('upgrade', (req, socket, head) => this.route(req, socket, head, false));
      this.trackServer(plain);
      this.ports.http = await listen(plain, o.httpPort, '127.0.0.1');
    }

    this.livenessTimer = setInterval(() => this.checkLiveness(), o.pingIntervalMs);
    this.livenessTimer.unref();
  }

  trackServer(server) {
    server.on('clientError', (_err, socket) => socket.destroy());
    server.on('tlsClientError', () => {});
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

  route(req, socket, head, tls) {
    socket.on('error', () => {});
    let pathname;
    try {
      pathname = new URL(req.url, 'http://x').pathname;
    } catch {
      refuseUpgrade(socket, '400 Bad Request');
      return;
    }
    if (pathname === '/ws/device' && (tls || this.opts.plainDevices)) {
      this.deviceWss.handleUpgrade(req, socket, head, (ws) => this.deviceWss.emit('connection', ws, req));
    } else if (pathname === '/ws/tech') {
      if (!this.originAllowed(req)) {
        refuseUpgrade(socket, '403 Forbidden');
        return;
      }
      this.techWss.handleUpgrade(req, socket, head, (ws) => this.techWss.emit('connection', ws, req));
    } else {
      refuseUpgrade(socket, '404 Not Found');
    }
  }

  // A browser page from elsewhere must not open a technician connection,
  // even though it would still need the token.
  originAllowed(req) {
    const origin = req.headers.origin;
    if (origin === undefined) return true;
    try {
      return new URL(origin).host === req.headers.host;
    } catch {
      return false;
    }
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

  // --- devices -------------------------------------------------------------

  onDevice(ws, req) {
    this.watch(ws);
    const link = { ws, id: null, state: 'hello', session: null, fixed: new Map(), bad: 0, addr: req.socket.remoteAddress };
    const helloTimer = setTimeout(() => {
      if (link.state === 'hello') ws.terminate();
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
      sendJson(waiting.tech.ws, { t: 'fixed_result', id: link.id, ok: m.ok });
      return;
    }
    const s = link.session;
    if (!s || s.sid !== m.sid) return; // not about the session this relay carries
    switch (m.t) {
      case 'challenge':
        if (s.state !== 'requested') return;
        s.state = 'challenged';
        sendJson(s.tech.ws, { t: 'challenge', id: link.id, nonce: m.nonce });
        break;
      case 'accept':
        if (s.state !== 'authing') return;
        s.state = 'running';
        s.w = m.w;
        s.h = m.h;
        this.log(`relay: session ${s.sid.slice(0, 8)} device ${link.id} running (${m.w}x${m.h})`);
        sendJson(s.tech.ws, { t: 'accept', id: link.id, w: m.w, h: m.h, platform: m.platform });
        break;
      case 'reject':
        this.endSession(s, { toDevice: false });
        sendJson(s.tech.ws, { t: 'reject', id: link.id, reason: m.reason, wait: m.wait });
        break;
      case 'screen':
        if (s.state !== 'running') return;
        s.w = m.w;
        s.h = m.h;
        sendJson(s.tech.ws, { t: 'screen', w: m.w, h: m.h });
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
    if (techWs.bufferedAmount > this.opts.maxConsoleBacklog) {
      this.log(`relay: session ${s.sid.slice(0, 8)}: console does not keep up; session ended`);
      this.endSession(s, { toDevice: true, toTech: 'slow' });
      return;
    }
    s.updates++;
    s.bytes += data.length;
    techWs.send(data, { binary: true });
  }

  refuseDevice(link, reason) {
    link.state = 'refused';
    sendJson(link.ws, { t: 'error', reason });
    link.ws.close();
    setTimeout(() => link.ws.terminate(), 2000).unref();
  }

  enrollAccepted(code) {
    if (this.enrollCodes.length === 0) return true;
    let ok = false;
    for (const c of this.enrollCodes) ok = secretEquals(c, code) || ok; // no early exit
    return ok;
  }

  async login(link, hello) {
    const info = { name: hello.name, platform: hello.platform };
    if (!/^[0-9a-f]{64}$/.test(hello.key)) {
      this.refuseDevice(link, 'key');
      return;
    }
    let id = hello.id;
    if (isDeviceId(id) && this.store.get(id)) {
      if (!this.store.keyMatches(id, hello.key)) {
        this.log(`relay: device ${id} refused: wrong device key`);
        this.refuseDevice(link, 'key');
        return;
      }
      await this.store.updateInfo(id, info);
    } else {
      // A new device, or one this relay has forgotten: the enrollment code decides.
      if (!this.enrollAccepted(hello.enroll)) {
        this.log('relay: new device refused: enrollment code not accepted');
        this.refuseDevice(link, 'enroll');
        return;
      }
      id = await this.store.register(id, hello.key, info);
      this.log(`relay: device ${id} enrolled (${q(hello.name)})`);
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
    this.devices.set(id, link);
    sendJson(link.ws, { t: 'welcome', id });
    this.log(`relay: device ${id} online (${q(hello.name)})`);
  }

  deviceGone(link) {
    if (link.gone) return;
    link.gone = true;
    if (link.session) this.endSession(link.session, { toDevice: false, toTech: 'device_gone' });
    for (const w of link.fixed.values()) clearTimeout(w.timer);
    link.fixed.clear();
    if (link.id && this.devices.get(link.id) === link) {
      this.devices.delete(link.id);
      this.log(`relay: device ${link.id} offline`);
    }
  }

  // --- consoles ------------------------------------------------------------

  onTech(ws) {
    this.watch(ws);
    const tech = { ws, authed: false, operator: '', session: null, bad: 0 };
    const loginTimer = setTimeout(() => {
      if (!tech.authed) ws.terminate();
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
    });
  }

  onTechMessage(tech, data, isBinary) {
    if (isBinary) {
      tech.ws.close(1003, 'text only');
      return;
    }
    const raw = parseObject(data);
    const m = raw && consoleMessage(raw);
    if (!tech.authed) {
      if (!m || m.t !== 'login' || !secretEquals(m.token, this.token)) {
        sendJson(tech.ws, { t: 'error', reason: 'token' });
        tech.ws.close(4001, 'token');
        return;
      }
      tech.authed = true;
      tech.operator = m.operator.trim() || 'Techniker';
      sendJson(tech.ws, { t: 'ready' });
      return;
    }
    if (!m) {
      sendJson(tech.ws, { t: 'error', reason: 'bad_message' });
      if (++tech.bad > this.opts.maxBadMessages) tech.ws.close(1008, 'malformed');
      return;
    }
    const s = tech.session;
    switch (m.t) {
      case 'login':
        break;
      case 'list':
        sendJson(tech.ws, {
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
        sendJson(s.device.ws, { t: 'auth', sid: s.sid, proof: m.proof });
        break;
      case 'end':
        if (s) this.endSession(s, { toDevice: true, toTech: 'technician' });
        break;
      case 'set_fixed':
        this.setFixed(tech, m.key);
        break;
      case 'ack':
      case 'refresh':
      case 'quality':
      case 'input':
        if (!s || s.state !== 'running') return;
        sendJson(s.device.ws, m.t === 'input' ? m.input : m);
        break;
    }
  }

  connect(tech, id) {
    if (tech.session) {
      sendJson(tech.ws, { t: 'reject', id, reason: 'in_session' });
      return;
    }
    const device = this.devices.get(id);
    if (!device) {
      sendJson(tech.ws, { t: 'reject', id, reason: 'offline' });
      return;
    }
    if (device.session) {
      sendJson(tech.ws, { t: 'reject', id, reason: 'busy' });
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
    sendJson(device.ws, { t: 'request', sid: s.sid, operator: tech.operator });
    sendJson(tech.ws, { t: 'requested', id });
  }

  // Only a technician who is in a session with the device (and so has
  // proved the password or the current key) may change its unattended key.
  setFixed(tech, key) {
    const s = tech.session;
    if (!s || s.state !== 'running') {
      sendJson(tech.ws, { t: 'fixed_result', ok: false, reason: 'no_session' });
      return;
    }
    const device = s.device;
    const nonce = randomHex(16);
    const timer = setTimeout(() => {
      if (device.fixed.delete(nonce)) sendJson(tech.ws, { t: 'fixed_result', id: device.id, ok: false, reason: 'timeout' });
    }, this.opts.fixedTimeoutMs);
    timer.unref();
    device.fixed.set(nonce, { tech, timer });
    sendJson(device.ws, { t: 'set_fixed', key, nonce });
  }

  endSession(s, { toDevice, toTech = null }) {
    if (s.ended) return;
    s.ended = true;
    clearTimeout(s.admissionTimer);
    if (s.device.session === s) s.device.session = null;
    if (s.tech.session === s) s.tech.session = null;
    if (toDevice) sendJson(s.device.ws, { t: 'end', sid: s.sid });
    if (toTech) sendJson(s.tech.ws, { t: 'end', id: s.device.id, reason: toTech });
    if (s.state === 'running') {
      this.log(`relay: session ${s.sid.slice(0, 8)} device ${s.device.id} ended (${toTech ?? 'console left'}; ${s.updates} updates, ${s.bytes} bytes)`);
    }
  }
}
