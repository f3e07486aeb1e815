// The relay's TLS certificate: made once with the openssl tool and kept in
// the state folder, so that devices can pin its SHA-256 fingerprint.
import { execFile } from 'node:child_process';
import { X509Certificate } from 'node:crypto';
import { promises as fs } from 'node:fs';
import path from 'node:path';

const OPENSSL = '/usr/bin/openssl';

function run(file, args) {
  return new Promise((resolve, reject) => {
    execFile(file, args, { timeout: 60000 }, (err, stdout, stderr) => {
      if (err) reject(new Error(`${file} failed: ${stderr || err.message}`));
      else resolve(stdout);
    });
  });
}

async function exists(p) {
  try {
    await fs.access(p);
    return true;
  } catch {
    return false;
  }
}

// Returns { cert, key, fingerprint (AA:BB:..), fingerprintHex (lowercase) }.
export async function ensureCertificate(stateDir, { commonName = 'velmora-relay' } = {}) {
  const certPath = path.join(stateDir, 'relay-cert.pem');
  const keyPath = path.join(stateDir, 'relay-key.pem');
  if (!(await exists(certPath)) || !(await exists(keyPath))) {
    const tmpCert = `${certPath}.tmp`;
    const tmpKey = `${keyPath}.tmp`;
    await fs.rm(tmpCert, { force: true });
    await fs.rm(tmpKey, { force: true });
    // Arguments go straight to the program, never through a shell.
    await run(OPENSSL, [
      'req', '-x509', '-newkey', 'rsa:2048', '-sha256', '-nodes',
      '-days', '3650',
      '-subj', `/CN=${commonName}`,
      '-addext', 'subjectAltName=DNS:localhost,IP:127.0.0.1',
      '-keyout', tmpKey, '-out', tmpCert,
    ]);
    await fs.chmod(tmpKey, 0o600);
    await fs.rename(tmpKey, keyPath);
    await fs.rename(tmpCert, certPath);
  }
  const cert = await fs.readFile(certPath);
  const key = await fs.readFile(keyPath);
  const x509 = new X509Certificate(cert);
  const fingerprint = x509.fingerprint256;
  return { cert, key, fingerprint, fingerprintHex: fingerprint.replace(/:/g, '').toLowerCase() };
}
