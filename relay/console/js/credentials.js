// The technician's half of session admission, with WebCrypto:
//   PasswordKey(pw) = hex(SHA-256(prefix + pw))
//   Proof(key, nonce, id) = hex(HMAC-SHA256(unhex(key), nonce + "|" + id))
// The prefix is the same 17 bytes the device uses.

export const PASSWORD_KEY_PREFIX = 'velmora-pw-key-1|';

const encoder = new TextEncoder();

function subtle() {
  const s = globalThis.crypto?.subtle;
  if (!s) throw new Error('WebCrypto ist nicht verfügbar (nur über https oder 127.0.0.1).');
  return s;
}

export function toHex(bytes) {
  let out = '';
  for (const b of new Uint8Array(bytes)) out += b.toString(16).padStart(2, '0');
  return out;
}

// Decodes whole pairs up to the first one that is not hexadecimal.
export function hexPrefixBytes(hex) {
  const out = [];
  for (let i = 0; i + 1 < hex.length; i += 2) {
    const pair = hex.slice(i, i + 2);
    if (!/^[0-9a-fA-F]{2}$/.test(pair)) break;
    out.push(parseInt(pair, 16));
  }
  return new Uint8Array(out);
}

export async function passwordKey(password) {
  const digest = await subtle().digest('SHA-256', encoder.encode(PASSWORD_KEY_PREFIX + password));
  return toHex(digest);
}

export async function proof(key, nonce, id) {
  const raw = hexPrefixBytes(key);
  const k = await subtle().importKey('raw', raw, { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
  const mac = await subtle().sign('HMAC', k, encoder.encode(`${nonce}|${id}`));
  return toHex(mac);
}

const UNATTENDED_KEY = /^[0-9a-f]{64}$/;

// What the technician typed: the temporary password from the device's
// window, or a 64-digit unattended-access key. Returns the HMAC key.
export async function keyFromSecret(secret) {
  const s = secret.trim().toLowerCase().replace(/\s+/g, '');
  if (UNATTENDED_KEY.test(s)) return s;
  return passwordKey(s);
}

export function randomKeyHex() {
  const bytes = new Uint8Array(32);
  globalThis.crypto.getRandomValues(bytes);
  return toHex(bytes);
}
