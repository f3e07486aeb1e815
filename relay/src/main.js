#!/usr/bin/env node
// velmora-relay [--state DIR] [--host H] [--port N] [--http-port N|off]
//               [--plain-devices] [--enroll CODE]... [--info-file FILE]
import { promises as fs } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Relay } from './relay.js';

function usage(msg) {
  if (msg) console.error(`velmora-relay: ${msg}`);
  console.error(
    'usage: velmora-relay [--state DIR] [--host ADDR] [--port N] [--http-port N|off]\n' +
      '                     [--plain-devices] [--enroll CODE]... [--info-file FILE]',
  );
  process.exit(2);
}

function port(v) {
  const n = Number(v);
  if (!Number.isInteger(n) || n < 0 || n > 65535) usage(`not a port: ${v}`);
  return n;
}

function parseArgs(argv) {
  const o = {
    stateDir: process.env.VELMORA_RELAY_STATE || path.join(os.homedir(), '.local', 'state', 'velmora-relay'),
    enrollCodes: [],
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const next = () => (i + 1 < argv.length ? argv[++i] : usage(`${a} needs a value`));
    switch (a) {
      case '--state': o.stateDir = path.resolve(next()); break;
      case '--host': o.host = next(); break;
      case '--port': o.port = port(next()); break;
      case '--http-port': { const v = next(); o.httpPort = v === 'off' ? null : port(v); break; }
      case '--plain-devices': o.plainDevices = true; break;
      case '--enroll': o.enrollCodes.push(next()); break;
      case '--info-file': o.infoFile = path.resolve(next()); break;
      case '-h': case '--help': usage(); break;
      default: usage(`unknown argument ${a}`);
    }
  }
  return o;
}

const opts = parseArgs(process.argv.slice(2));
const relay = new Relay(opts);
try {
  await relay.start();
} catch (err) {
  console.error(`velmora-relay: ${err.message}`);
  process.exit(1);
}

const host = relay.opts.host.includes(':') ? `[${relay.opts.host}]` : relay.opts.host;
const info = {
  pid: process.pid,
  fingerprint: relay.fingerprintHex,
  deviceUrl: `wss://${host}:${relay.ports.tls}/ws/device`,
  consoleUrl:
    relay.ports.http !== undefined
      ? `http://127.0.0.1:${relay.ports.http}/#token=${relay.token}`
      : `https://${host}:${relay.ports.tls}/#token=${relay.token}`,
  tlsPort: relay.ports.tls,
  httpPort: relay.ports.http ?? null,
  token: relay.token,
};
console.log(`velmora-relay: state folder ${relay.opts.stateDir}`);
console.log(`velmora-relay: certificate SHA-256 fingerprint ${relay.fingerprint}`);
console.log(`velmora-relay: devices connect to ${info.deviceUrl}`);
console.log(`velmora-relay: console ${info.consoleUrl}`);
console.log(`velmora-relay: technician token ${relay.token}`);
if (opts.infoFile) {
  const tmp = `${opts.infoFile}.tmp`;
  await fs.writeFile(tmp, JSON.stringify(info, null, 2) + '\n', { mode: 0o600 });
  await fs.rename(tmp, opts.infoFile);
}

let stopping = false;
async function shutdown() {
  if (stopping) return;
  stopping = true;
  await relay.stop();
  process.exit(0);
}
process.on('SIGINT', shutdown);
process.on('SIGTERM', shutdown);
