// Every text message from a device or a console is untrusted: it is parsed
// with a size limit, must be one JSON object with a known `t`, and only the
// expected members with the expected types are taken over. Messages passed
// on are always rebuilt from those members, never forwarded as received.
import { MAX_SCREEN_SIDE } from './screen_update.js';

export const MAX_TEXT_BYTES = 64 * 1024;
const MAX_SHORT = 256;
const MAX_TYPED_TEXT = 4096;
const HEX64 = /^[0-9a-f]{64}$/;
export const MAX_DEVICE_NAME = 64;

// A name a technician reads in the device list: no control, format
// (bidi, zero-width) or line-separator characters, no leading or trailing
// space, at most 64 characters.
export function isDeviceName(name) {
  return typeof name === 'string' && [...name].length <= MAX_DEVICE_NAME && name === name.trim() &&
    !/[\p{Cc}\p{Cf}\p{Co}\p{Cs}\p{Cn}\p{Zl}\p{Zp}]/u.test(name);
}

// Parses one text frame; returns the object or null.
export function parseObject(data) {
  if (data.length > MAX_TEXT_BYTES) return null;
  let value;
  try {
    value = JSON.parse(data.toString('utf8'));
  } catch {
    return null;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  if (typeof value.t !== 'string' || value.t.length === 0 || value.t.length > 32) return null;
  return value;
}

function str(v, max = MAX_SHORT) {
  return typeof v === 'string' && v.length <= max ? v : undefined;
}

function optStr(v, max = MAX_SHORT) {
  if (v === undefined || v === null) return '';
  return str(v, max);
}

function int(v, min, max) {
  return Number.isSafeInteger(v) && v >= min && v <= max ? v : undefined;
}

function optInt(v, min, max) {
  if (v === undefined || v === null) return 0;
  return int(v, min, max);
}

function bool(v) {
  if (v === undefined || v === null) return false;
  return typeof v === 'boolean' ? v : undefined;
}

function allDefined(obj) {
  for (const v of Object.values(obj)) if (v === undefined) return null;
  return obj;
}

// --- device to relay -------------------------------------------------------

export function deviceHello(m) {
  return allDefined({
    id: optStr(m.id, 32),
    key: str(m.key, 128),
    enroll: optStr(m.enroll),
    name: optStr(m.name),
    platform: optStr(m.platform, 32),
    version: optStr(m.version, 32),
  });
}

// Messages a device may send after login, reduced to what the relay uses.
export function deviceMessage(m) {
  switch (m.t) {
    case 'challenge':
      return allDefined({ t: m.t, sid: str(m.sid, 64), nonce: str(m.nonce, 128) });
    case 'accept':
      return allDefined({
        t: m.t, sid: str(m.sid, 64), w: int(m.w, 1, MAX_SCREEN_SIDE), h: int(m.h, 1, MAX_SCREEN_SIDE),
        platform: optStr(m.platform, 32),
      });
    case 'reject':
      return allDefined({ t: m.t, sid: str(m.sid, 64), reason: optStr(m.reason, 32), wait: optInt(m.wait, 0, 86400) });
    case 'screen':
      return allDefined({ t: m.t, sid: str(m.sid, 64), w: int(m.w, 1, MAX_SCREEN_SIDE), h: int(m.h, 1, MAX_SCREEN_SIDE) });
    case 'end':
      return allDefined({ t: m.t, sid: str(m.sid, 64) });
    case 'fixed_result':
      return allDefined({ t: m.t, nonce: str(m.nonce, 128), ok: bool(m.ok) });
    default:
      return null;
  }
}

// --- console to relay ------------------------------------------------------

const MOUSE_KINDS = new Set(['move', 'down', 'up', 'wheel']);

// Input events, rebuilt with only the members the device reads.
export function inputMessage(m) {
  switch (m.t) {
    case 'm': {
      if (!MOUSE_KINDS.has(m.a)) return null;
      const out = { t: 'm', a: m.a, x: int(m.x, 0, 65535), y: int(m.y, 0, 65535) };
      if (m.a === 'down' || m.a === 'up') out.b = int(m.b, 0, 2);
      if (m.a === 'wheel') out.d = int(m.d, -100, 100);
      return allDefined(out);
    }
    case 'k':
      return allDefined({
        t: 'k', down: bool(m.down), key: str(m.key, 32), code: optStr(m.code, 32),
        ctrl: bool(m.ctrl), alt: bool(m.alt), shift: bool(m.shift), meta: bool(m.meta), altgr: bool(m.altgr),
      });
    case 'text': {
      const s = str(m.s, MAX_TYPED_TEXT);
      return s === undefined || s.length === 0 ? null : { t: 'text', s };
    }
    case 'action':
      return m.a === 'sas' ? { t: 'action', a: 'sas' } : null;
    default:
      return null;
  }
}

export function consoleMessage(m) {
  switch (m.t) {
    case 'login':
      return allDefined({ t: m.t, token: str(m.token, 512) });
    case 'list':
    case 'ack':
    case 'refresh':
    case 'end':
      return { t: m.t };
    case 'connect':
      return allDefined({ t: m.t, id: str(m.id, 32) });
    case 'auth': {
      const proof = str(m.proof, 64);
      return proof !== undefined && HEX64.test(proof) ? { t: m.t, proof } : null;
    }
    case 'quality': {
      const q = int(m.q, 10, 95);
      return q === undefined ? null : { t: m.t, q };
    }
    case 'set_fixed': {
      const key = optStr(m.key, 64);
      return key === '' || (key !== undefined && HEX64.test(key)) ? { t: m.t, key } : null;
    }
    default: {
      const input = inputMessage(m);
      return input ? { t: 'input', input } : null;
    }
  }
}
