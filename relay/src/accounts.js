// Technician accounts: a name and a digest of the account's own token,
// kept in "technicians.json" in the state folder. A console logs in with
// "NAME:SECRET"; the operator name that devices and the audit log see is
// the account's, never one the console chooses.
import { randomBytes, scrypt as scryptCb, timingSafeEqual } from 'node:crypto';
import { promises as fs } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';

const scrypt = promisify(scryptCb);
const KEY_LEN = 32;
export const DEFAULT_COST = 16384; // scrypt N: about 30 ms a check
const NAME = /^[\p{L}\p{N}](?:[\p{L}\p{N} ._'-]{0,62}[\p{L}\p{N}.])?$/u;

export class AccountError extends Error {}

export function isAccountName(name) {
  return typeof name === 'string' && NAME.test(name) && !name.includes('  ');
}

function scryptOptions(n) {
  return { N: n, r: 8, p: 1, maxmem: 256 * n * 8 + 1024 * 1024 };
}

export async function digestSecret(secret, cost = DEFAULT_COST) {
  const salt = randomBytes(16);
  const hash = await scrypt(secret, salt, KEY_LEN, scryptOptions(cost));
  return `scrypt$${cost}$${salt.toString('base64url')}$${hash.toString('base64url')}`;
}

function parseDigest(digest) {
  const m = typeof digest === 'string' ? /^scrypt\$(\d+)\$([A-Za-z0-9_-]{16,64})\$([A-Za-z0-9_-]{43})$/.exec(digest) : null;
  if (!m) return null;
  const cost = Number(m[1]);
  if (cost < 1024 || cost > 1048576 || (cost & (cost - 1)) !== 0) return null;
  return { cost, salt: Buffer.from(m[2], 'base64url'), hash: Buffer.from(m[3], 'base64url') };
}

export async function secretMatches(digest, secret) {
  const d = parseDigest(digest);
  if (!d || typeof secret !== 'string') return false;
  const got = await scrypt(secret, d.salt, KEY_LEN, scryptOptions(d.cost));
  return timingSafeEqual(got, d.hash);
}

// "Anna Berg:SECRET" → { name, secret }, or null.
export function splitToken(token) {
  if (typeof token !== 'string') return null;
  const i = token.indexOf(':');
  if (i <= 0 || i === token.length - 1) return null;
  return { name: token.slice(0, i), secret: token.slice(i + 1) };
}

export class Accounts {
  constructor(file) {
    this.file = file;
    this.byName = new Map(); // name → digest
  }

  static inStateDir(stateDir) {
    return new Accounts(path.join(stateDir, 'technicians.json'));
  }

  async load() {
    let text;
    try {
      text = await fs.readFile(this.file, 'utf8');
    } catch (err) {
      if (err.code === 'ENOENT') return this;
      throw new AccountError(`${this.file}: ${err.message}`);
    }
    let data;
    try {
      data = JSON.parse(text);
    } catch {
      throw new AccountError(`${this.file}: not valid JSON`);
    }
    if (!Array.isArray(data?.technicians)) throw new AccountError(`${this.file}: no "technicians" list`);
    data.technicians.forEach((t, i) => {
      if (!isAccountName(t?.name) || !parseDigest(t.digest)) {
        throw new AccountError(`${this.file}: entry ${i + 1} is not a technician with a name and a scrypt digest`);
      }
      this.byName.set(t.name, t.digest);
    });
    return this;
  }

  get size() {
    return this.byName.size;
  }

  names() {
    return [...this.byName.keys()];
  }

  // Makes a fresh token for the account (new or existing) and returns it;
  // only its digest is kept.
  async issue(name, options) {
    const secret = randomBytes(24).toString('base64url');
    await this.set(name, secret, options);
    return `${name}:${secret}`;
  }

  async set(name, secret, { cost = DEFAULT_COST, save = true } = {}) {
    if (!isAccountName(name)) {
      throw new AccountError(`${JSON.stringify(name)} is not a usable technician name ` +
        '(letters, digits, spaces, ". _ \' -", at most 64 characters)');
    }
    this.byName.set(name, await digestSecret(secret, cost));
    if (save) await this.save();
  }

  async remove(name) {
    if (!this.byName.delete(name)) throw new AccountError(`no technician ${JSON.stringify(name)}`);
    await this.save();
  }

  // The account name when the token is right, otherwise null. Unknown
  // names cost as much as known ones.
  async check(token) {
    const parts = splitToken(token);
    const digest = parts && this.byName.get(parts.name);
    if (!digest) {
      await secretMatches(DUMMY_DIGEST, 'x');
      return null;
    }
    return (await secretMatches(digest, parts.secret)) ? parts.name : null;
  }

  async save() {
    const body = JSON.stringify({ technicians: [...this.byName].map(([name, digest]) => ({ name, digest })) }, null, 2);
    const tmp = `${this.file}.tmp`;
    await fs.mkdir(path.dirname(this.file), { recursive: true, mode: 0o700 });
    await fs.writeFile(tmp, body + '\n', { mode: 0o600 });
    await fs.rename(tmp, this.file);
  }
}

const DUMMY_DIGEST = `scrypt$${DEFAULT_COST}$${'A'.repeat(22)}$${'A'.repeat(43)}`;
