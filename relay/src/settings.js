// The relay's settings: "settings.json" in the state folder, overridden by
// the command line (or the options of a Relay made in code). Everything is
// checked before a server starts; a wrong type, a misspelt key or a
// contradiction stops the relay with a message that names the culprit.
import { promises as fs } from 'node:fs';
import net from 'node:net';
import path from 'node:path';

export class SettingsError extends Error {}

const MIN_CODE = 8;
const MAX_CODE = 128;
const HOST_NAME = /^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$/;

export const DEFAULT_SETTINGS = {
  host: '127.0.0.1', // TLS: devices, consoles, console files
  port: 8443,
  httpHost: '127.0.0.1', // plain HTTP: consoles and console files
  httpPort: 8080, // null: no plain HTTP
  plainDevices: false, // also accept devices on the plain port
  openEnrollment: false, // every new device may enroll without a code
  enrollCodes: [],
  certNames: ['localhost', '127.0.0.1'], // names in the certificate
  origins: [], // browser origins allowed besides those of the certificate names
  maxConnections: 2000,
  maxConnectionsPerAddress: 64,
};

const fail = (where, text) => {
  throw new SettingsError(`${where}: ${text}`);
};

const checks = {
  address(v, where) {
    if (typeof v !== 'string' || (net.isIP(v) === 0 && v !== 'localhost')) fail(where, 'not an IP address');
    return v;
  },
  port(v, where) {
    if (!Number.isInteger(v) || v < 0 || v > 65535) fail(where, 'not a port number (0 to 65535)');
    return v;
  },
  portOrOff(v, where) {
    return v === null || v === 'off' ? null : checks.port(v, where);
  },
  boolean(v, where) {
    if (typeof v !== 'boolean') fail(where, 'not true or false');
    return v;
  },
  count(v, where) {
    if (!Number.isInteger(v) || v < 1 || v > 1e6) fail(where, 'not a whole number from 1 to 1000000');
    return v;
  },
  codes(v, where) {
    if (!Array.isArray(v)) fail(where, 'not a list of enrollment codes');
    return v.map((c, i) => checkCode(c, `${where}, code ${i + 1}`));
  },
  names(v, where) {
    if (!Array.isArray(v) || v.length === 0) fail(where, 'not a non-empty list of host names or IP addresses');
    return v.map((n, i) => {
      if (typeof n !== 'string' || (net.isIP(n) === 0 && !HOST_NAME.test(n))) {
        fail(`${where}, entry ${i + 1}`, `${JSON.stringify(n)} is neither a host name nor an IP address`);
      }
      return n.toLowerCase();
    });
  },
  origins(v, where) {
    if (!Array.isArray(v)) fail(where, 'not a list of origins');
    return v.map((o, i) => checkOrigin(o, `${where}, entry ${i + 1}`));
  },
};

const KINDS = {
  host: 'address', port: 'port', httpHost: 'address', httpPort: 'portOrOff', plainDevices: 'boolean',
  openEnrollment: 'boolean', enrollCodes: 'codes', certNames: 'names', origins: 'origins',
  maxConnections: 'count', maxConnectionsPerAddress: 'count',
};

// Codes are secrets: messages never quote them.
export function checkCode(c, where) {
  if (typeof c !== 'string') fail(where, 'not text');
  if (c.length < MIN_CODE) fail(where, `shorter than ${MIN_CODE} characters`);
  if (c.length > MAX_CODE) fail(where, `longer than ${MAX_CODE} characters`);
  if (!/^[\x21-\x7e]+$/.test(c)) fail(where, 'only printable ASCII characters without spaces are allowed');
  return c;
}

// "https://relay.example:8443" as a browser sends it: scheme, host, port
// only, and the port left out where it is the scheme's default.
export function checkOrigin(o, where) {
  let u;
  try {
    u = typeof o === 'string' ? new URL(o) : null;
  } catch {
    u = null;
  }
  if (!u || (u.protocol !== 'https:' && u.protocol !== 'http:') || u.origin !== o.replace(/\/$/, '')) {
    fail(where, `${JSON.stringify(o)} is not an origin like "https://relay.example:8443"`);
  }
  return u.origin;
}

// Checks one source of settings (`where` names it in messages).
export function checkSettings(obj, where) {
  if (obj === null || typeof obj !== 'object' || Array.isArray(obj)) fail(where, 'not a JSON object');
  const out = {};
  for (const [key, value] of Object.entries(obj)) {
    const kind = KINDS[key];
    if (!kind) fail(where, `unknown setting ${JSON.stringify(key)} (known: ${Object.keys(KINDS).join(', ')})`);
    if (value === undefined) continue;
    out[key] = checks[kind](value, `${where}: ${key}`);
  }
  return out;
}

// Merges the file's settings and the overrides over the defaults and
// checks the result as a whole.
export function resolveSettings(fileSettings, overrides, where = 'settings') {
  const s = { ...DEFAULT_SETTINGS, ...fileSettings, ...overrides };
  if (s.openEnrollment && s.enrollCodes.length > 0) {
    fail(where, 'enrollment codes and open enrollment exclude each other: remove one');
  }
  if (s.plainDevices && s.httpPort === null) fail(where, 'plainDevices needs the plain HTTP port');
  return s;
}

export async function loadSettingsFile(stateDir) {
  const file = path.join(stateDir, 'settings.json');
  let text;
  try {
    text = await fs.readFile(file, 'utf8');
  } catch (err) {
    if (err.code === 'ENOENT') return {};
    throw new SettingsError(`${file}: ${err.message}`);
  }
  let data;
  try {
    data = JSON.parse(text);
  } catch (err) {
    throw new SettingsError(`${file}: not valid JSON (${err.message})`);
  }
  return checkSettings(data, file);
}

// Enrollment codes from a file: one a line; blank lines and lines that
// begin with "#" are skipped.
export async function loadCodesFile(file) {
  let text;
  try {
    text = await fs.readFile(file, 'utf8');
  } catch (err) {
    throw new SettingsError(`${file}: ${err.message}`);
  }
  const codes = [];
  text.split(/\r?\n/).forEach((line, i) => {
    const c = line.trim();
    if (c && !c.startsWith('#')) codes.push(checkCode(c, `${file}, line ${i + 1}`));
  });
  if (codes.length === 0) throw new SettingsError(`${file}: holds no enrollment codes`);
  return codes;
}

// Codes from the environment: separated by commas or white space.
export function codesFromEnv(value, name) {
  const codes = value.split(/[\s,]+/).filter(Boolean);
  if (codes.length === 0) throw new SettingsError(`${name}: holds no enrollment codes`);
  return codes.map((c, i) => checkCode(c, `${name}, code ${i + 1}`));
}
