import assert from 'node:assert/strict';
import { createHash, createHmac } from 'node:crypto';
import { test } from 'node:test';
import { PASSWORD_KEY_PREFIX, hexPrefixBytes, keyFromSecret, passwordKey, proof } from '../console/js/credentials.js';

test('the password key prefix is 17 bytes ending in "|"', () => {
  assert.equal(Buffer.byteLength(PASSWORD_KEY_PREFIX), 17);
  assert.ok(PASSWORD_KEY_PREFIX.endsWith('|'));
});

test('PasswordKey and Proof in the browser match an independent computation', async () => {
  assert.equal(await passwordKey(''), createHash('sha256').update(PASSWORD_KEY_PREFIX).digest('hex'));
  const key = await passwordKey('abcd2345');
  assert.match(key, /^[0-9a-f]{64}$/);
  const expected = createHmac('sha256', Buffer.from(key, 'hex')).update('nonce|123456789').digest('hex');
  assert.equal(await proof(key, 'nonce', '123456789'), expected);
  // Upper-case digits decode the same; decoding stops at the first bad pair.
  assert.equal(await proof(key.toUpperCase(), 'nonce', '123456789'), expected);
  const short = createHmac('sha256', Buffer.from(key.slice(0, 8), 'hex')).update('n|1').digest('hex');
  assert.equal(await proof(`${key.slice(0, 9)}x${key.slice(10)}`, 'n', '1'), short);
  assert.deepEqual([...hexPrefixBytes('0a0')], [10]);
});

test('what the technician types: a password, or a 64-digit key taken as is', async () => {
  assert.equal(await keyFromSecret(' ABCD 2345 '), await passwordKey('abcd2345'));
  const fixed = 'ab'.repeat(32);
  assert.equal(await keyFromSecret(fixed.toUpperCase()), fixed);
});
