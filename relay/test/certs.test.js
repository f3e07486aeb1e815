import assert from 'node:assert/strict';
import { createHash, X509Certificate } from 'node:crypto';
import { mkdtemp, readFile, rm, stat } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import tls from 'node:tls';
import { ensureCertificate } from '../src/certs.js';
import { startRelay } from './helpers.js';

test('the certificate is made once, kept, and its fingerprint is what devices see', async (t) => {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'velmora-relay-certs-'));
  t.after(() => rm(dir, { recursive: true, force: true }));
  const first = await ensureCertificate(dir);
  assert.match(first.fingerprintHex, /^[0-9a-f]{64}$/);
  const der = new X509Certificate(await readFile(path.join(dir, 'relay-cert.pem'))).raw;
  assert.equal(first.fingerprintHex, createHash('sha256').update(der).digest('hex'));
  assert.equal((await stat(path.join(dir, 'relay-key.pem'))).mode & 0o777, 0o600);
  const again = await ensureCertificate(dir);
  assert.equal(again.fingerprintHex, first.fingerprintHex);

  const relay = await startRelay(t, { stateDir: dir });
  const peer = await new Promise((resolve, reject) => {
    const s = tls.connect({ host: '127.0.0.1', port: relay.ports.tls, rejectUnauthorized: false }, () => {
      resolve(s.getPeerCertificate(true));
      s.end();
    });
    s.on('error', reject);
  });
  assert.equal(createHash('sha256').update(peer.raw).digest('hex'), first.fingerprintHex);
});

test('the certificate names the configured hosts; a kept one with other names stops the start', async (t) => {
  const dir = await mkdtemp(path.join(os.tmpdir(), 'velmora-relay-certs-'));
  t.after(() => rm(dir, { recursive: true, force: true }));
  const names = ['relay.office.lan', '192.168.10.5', 'localhost'];
  const made = await ensureCertificate(dir, { names });
  const x509 = new X509Certificate(await readFile(path.join(dir, 'relay-cert.pem')));
  assert.equal(x509.subjectAltName, 'DNS:relay.office.lan, IP Address:192.168.10.5, DNS:localhost');
  assert.deepEqual(made.names, ['192.168.10.5', 'localhost', 'relay.office.lan']);
  assert.equal((await ensureCertificate(dir, { names: ['LOCALHOST', 'relay.office.lan', '192.168.10.5'] })).fingerprintHex, made.fingerprintHex);
  await assert.rejects(ensureCertificate(dir, { names: ['relay.office.lan'] }),
    /relay-cert\.pem names 192\.168\.10\.5, localhost, relay\.office\.lan, but the settings ask for relay\.office\.lan; to make a new certificate, delete relay-cert\.pem and relay-key\.pem/);
});
