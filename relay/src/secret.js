// Random identifiers and comparisons of secrets that take the same time
// whatever the inputs hold.
import { createHash, randomBytes, randomInt, timingSafeEqual } from 'node:crypto';

export function randomHex(bytes) {
  return randomBytes(bytes).toString('hex');
}

export function randomToken() {
  return randomBytes(32).toString('base64url');
}

// Nine digits, the first one not 0.
export function randomDeviceId() {
  return String(randomInt(100000000, 1000000000));
}

export function sha256Hex(text) {
  return createHash('sha256').update(String(text), 'utf8').digest('hex');
}

// Both sides are hashed first, so lengths never leak and the comparison
// always runs over 32 bytes.
export function secretEquals(a, b) {
  if (typeof a !== 'string' || typeof b !== 'string') return false;
  const da = createHash('sha256').update(a, 'utf8').digest();
  const db = createHash('sha256').update(b, 'utf8').digest();
  return timingSafeEqual(da, db);
}

// For a stored digest (hex) against a presented secret.
export function digestMatches(storedHex, presented) {
  if (typeof storedHex !== 'string' || typeof presented !== 'string') return false;
  const stored = Buffer.from(storedHex, 'hex');
  if (stored.length !== 32) return false;
  const given = createHash('sha256').update(presented, 'utf8').digest();
  return timingSafeEqual(stored, given);
}
