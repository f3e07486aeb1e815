#!/usr/bin/env node
// The relay's command line. Importing this file starts nothing; running
// it does.
import { promises as fs } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { AccountError, Accounts } from './accounts.js';
import { Relay } from './relay.js';
import { SettingsError, codesFromEnv, loadCodesFile } from './settings.js';

const USAGE =
  'usage: velmora-relay [--state DIR] [--host ADDR] [--port N] [--http-host ADDR] [--http-port N|off]\n' +
  '                     [--cert-name NAME]... [--origin ORIGIN]... [--plain-devices]\n' +
  '                     [--enroll-codes-file FILE | --open-enrollment] [--info-file FILE]\n' +
  '       velmora-relay [--state DIR] --add-technician NAME [--token-file FILE]\n' +
  '       velmora-relay [--state DIR] --remove-technician NAME\n' +
  '       velmora-relay [--state DIR] --list-technicians\n' +
  'Enrollment codes also come from "enrollCodes" in settings.json in the state folder\n' +
  'or from VELMORA_ENROLL_CODES (separated by commas); never from the command line.';

export class UsageError extends Error {}

function port(v) {
  const n = Number(v);
  if (!/^\d+$/.test(v) || !Number.isInteger(n) || n < 0 || n > 65535) throw new UsageError(`not a port: ${v}`);
  return n;
}

// Returns { action: 'run' | 'add' | 'remove' | 'list' | 'help', opts }.
export function parseArgs(argv, env = process.env) {
  const o = {
    stateDir: env.VELMORA_RELAY_STATE || path.join(os.homedir(), '.local', 'state', 'velmora-relay'),
  };
  let action = 'run';
  const list = (key, v) => (o[key] ??= []).push(v);
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const next = () => {
      if (i + 1 >= argv.length) throw new UsageError(`${a} needs a value`);
      return argv[++i];
    };
    switch (a) {
      case '--state': o.stateDir = path.resolve(next()); break;
      case '--host': o.host = next(); break;
      case '--port': o.port = port(next()); break;
      case '--http-host': o.httpHost = next(); break;
      case '--http-port': { const v = next(); o.httpPort = v === 'off' ? null : port(v); break; }
      case '--cert-name': list('certNames', next()); break;
      case '--origin': list('origins', next()); break;
      case '--plain-devices': o.plainDevices = true; break;
      case '--open-enrollment': o.openEnrollment = true; break;
      case '--enroll-codes-file': o.enrollCodesFile = path.resolve(next()); break;
      case '--info-file': o.infoFile = path.resolve(next()); break;
      case '--add-technician': action = 'add'; o.technician = next(); break;
      case '--remove-technician': action = 'remove'; o.technician = next(); break;
      case '--list-technicians': action = 'list'; break;
      case '--token-file': o.tokenFile = path.resolve(next()); break;
      case '--enroll':
        throw new UsageError(
          '--enroll is not accepted: a code on the command line shows in the process list; ' +
            'put the codes in a file (--enroll-codes-file) or in VELMORA_ENROLL_CODES',
        );
      case '-h': case '--help': action = 'help'; break;
      default: throw new UsageError(`unknown argument ${a}`);
    }
  }
  if (o.tokenFile && action !== 'add') throw new UsageError('--token-file goes with --add-technician');
  return { action, opts: o };
}

// The enrollment codes of the command line's file and the environment;
// undefined when neither gives any (then settings.json decides).
export async function enrollCodes(opts, env = process.env) {
  const codes = [];
  if (opts.enrollCodesFile) codes.push(...(await loadCodesFile(opts.enrollCodesFile)));
  if (env.VELMORA_ENROLL_CODES !== undefined) codes.push(...codesFromEnv(env.VELMORA_ENROLL_CODES, 'VELMORA_ENROLL_CODES'));
  return codes.length > 0 ? codes : undefined;
}

async function writePrivate(file, text) {
  const tmp = `${file}.tmp`;
  await fs.writeFile(tmp, text, { mode: 0o600 });
  await fs.rename(tmp, file);
}

async function technicians(action, o) {
  await fs.mkdir(o.stateDir, { recursive: true, mode: 0o700 });
  const accounts = await Accounts.inStateDir(o.stateDir).load();
  if (action === 'list') {
    for (const n of accounts.names()) console.log(n);
  } else if (action === 'remove') {
    await accounts.remove(o.technician);
    console.log(`velmora-relay: technician ${JSON.stringify(o.technician)} removed`);
  } else {
    const token = await accounts.issue(o.technician);
    if (o.tokenFile) {
      await writePrivate(o.tokenFile, token + '\n');
      console.log(`velmora-relay: token of ${JSON.stringify(o.technician)} written to ${o.tokenFile}`);
    } else {
      console.log(`velmora-relay: token of ${JSON.stringify(o.technician)} (shown once; give it to the technician):`);
      console.log(token);
    }
  }
}

function displayHost(host, names) {
  if (host === '0.0.0.0' || host === '::') return names[0];
  return host.includes(':') ? `[${host}]` : host;
}

async function run(o) {
  const codes = await enrollCodes(o);
  const { infoFile, enrollCodesFile: _f, ...options } = o;
  const relay = new Relay({ ...options, enrollCodes: codes });
  await relay.start();
  const s = relay.settings;
  const tlsHost = displayHost(s.host, s.certNames);
  const info = {
    pid: process.pid,
    fingerprint: relay.fingerprintHex,
    certNames: s.certNames,
    deviceUrl: `wss://${tlsHost}:${relay.ports.tls}/ws/device`,
    consoleUrl:
      relay.ports.http !== undefined
        ? `http://${displayHost(s.httpHost, s.certNames)}:${relay.ports.http}/`
        : `https://${tlsHost}:${relay.ports.tls}/`,
    tlsPort: relay.ports.tls,
    httpPort: relay.ports.http ?? null,
  };
  console.log(`velmora-relay: state folder ${relay.opts.stateDir}`);
  console.log(`velmora-relay: certificate for ${s.certNames.join(', ')}`);
  console.log(`velmora-relay: certificate SHA-256 fingerprint ${relay.fingerprint}`);
  console.log(`velmora-relay: devices connect to ${info.deviceUrl} (pin ${relay.fingerprintHex})`);
  console.log(`velmora-relay: console ${info.consoleUrl} (technicians: ${relay.accounts.names().join(', ')})`);
  if (infoFile) await writePrivate(infoFile, JSON.stringify(info, null, 2) + '\n');

  let stopping = false;
  const shutdown = async () => {
    if (stopping) return;
    stopping = true;
    await relay.stop();
    process.exit(0);
  };
  process.on('SIGINT', shutdown);
  process.on('SIGTERM', shutdown);
}

export async function main(argv) {
  try {
    const { action, opts } = parseArgs(argv);
    if (action === 'help') {
      console.error(USAGE);
      return 0;
    }
    if (action === 'run') await run(opts);
    else await technicians(action, opts);
    return null;
  } catch (err) {
    if (err instanceof UsageError) {
      console.error(`velmora-relay: ${err.message}\n${USAGE}`);
      return 2;
    }
    const known = err instanceof SettingsError || err instanceof AccountError;
    console.error(`velmora-relay: ${known ? err.message : err.stack || err.message}`);
    return 1;
  }
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const code = await main(process.argv.slice(2));
  if (code !== null) process.exit(code);
}
