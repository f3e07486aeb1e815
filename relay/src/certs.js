// The relay's TLS certificate: made once with the openssl tool (found on
// PATH) and kept in the state folder, so that devices can pin its SHA-256
// fingerprint. It names the host names and addresses that browsers and
// devices use to reach the relay.
import { execFile } from 'node:child_process';
import { X509Certificate } from 'node:crypto';
import { promises as fs } from 'node:fs';
import net from 'node:net';
import path from 'node:path';

export const DEFAULT_NAMES = ['localhost', '127.0.0.1'];

function run(file, args) {
  return new Promise((resolve, reject) => {
    execFile(file, args, { timeout: 60000 }, (err, stdout, stderr) => {
      if (err) reject(new Error(`${file} failed: ${err.code === 'ENOENT' ? 'not found on PATH' : stderr || err.message}`));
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

function sanText(names) {
  return names.map((n) => (net.isIP(n) ? `IP:${n}` : `DNS:${n}`)).join(',');
}

// The names in a certificate's subjectAltName, normalised for comparison.
export function certificateNames(x509) {
  return (x509.subjectAltName ?? '')
    .split(/,\s*/)
    .filter(Boolean)
    .map((e) => e.replace(/^(DNS|IP Address):/, '').toLowerCase())
    .sort();
}

// Returns { cert, key, names, fingerprint (AA:BB:..), fingerprintHex }.
// A kept certificate that names other hosts than asked for is not
// replaced silently: its fingerprint is what the devices pin.
export async function ensureCertificate(stateDir, { names = DEFAULT_NAMES, commonName = 'velmora-relay' } = {}) {
  const certPath = path.join(stateDir, 'relay-cert.pem');
  const keyPath = path.join(stateDir, 'relay-key.pem');
  if (!(await exists(certPath)) || !(await exists(keyPath))) {
    const tmpCert = `${certPath}.tmp`;
    const tmpKey = `${keyPath}.tmp`;
    await fs.rm(tmpCert, { force: true });
    await fs.rm(tmpKey, { force: true });
    // Arguments go straight to the program, never through a shell.
    await run('openssl', [
      'req', '-x509', '-newkey', 'rsa:2048', '-sha256', '-nodes',
      '-days', '3650',
      '-subj', `/CN=${commonName}`,
      '-addext', `subjectAltName=${sanText(names)}`,
      '-keyout', tmpKey, '-out', tmpCert,
    ]);
    await fs.chmod(tmpKey, 0o600);
    await fs.rename(tmpKey, keyPath);
    await fs.rename(tmpCert, certPath);
  }
  const cert = await fs.readFile(certPath);
  const key = await fs.readFile(keyPath);
  const x509 = new X509Certificate(cert);
  const have = certificateNames(x509);
  const want = names.map((n) => n.toLowerCase()).sort();
  if (have.join(',') !== want.join(',')) {
    throw new Error(
      `${certPath} names ${have.join(', ') || 'no host'}, but the settings ask for ${want.join(', ')}; ` +
        'to make a new certificate, delete relay-cert.pem and relay-key.pem (devices that pin the old fingerprint ' +
        'then need the new one), or set certNames to the names it has',
    );
  }
  const fingerprint = x509.fingerprint256;
  return { cert, key, names: have, fingerprint, fingerprintHex: fingerprint.replace(/:/g, '').toLowerCase() };
}
