// The devices the relay knows: ID, a digest of the device key, and what the
// device last said about itself. Kept in one JSON file in the state folder,
// replaced through a temporary file and a rename.
import { promises as fs } from 'node:fs';
import path from 'node:path';
import { digestMatches, randomDeviceId, sha256Hex } from './secret.js';

const ID_RE = /^[1-9][0-9]{8}$/;

export function isDeviceId(id) {
  return typeof id === 'string' && ID_RE.test(id);
}

export class DeviceStore {
  constructor(file) {
    this.file = file;
    this.devices = new Map();
    this.writing = Promise.resolve();
  }

  async load() {
    let text;
    try {
      text = await fs.readFile(this.file, 'utf8');
    } catch (err) {
      if (err.code === 'ENOENT') return;
      throw err;
    }
    let data;
    try {
      data = JSON.parse(text);
    } catch {
      throw new Error(`${this.file}: not valid JSON`);
    }
    const list = Array.isArray(data?.devices) ? data.devices : [];
    for (const d of list) {
      if (!isDeviceId(d?.id) || typeof d.keyDigest !== 'string' || !/^[0-9a-f]{64}$/.test(d.keyDigest)) continue;
      this.devices.set(d.id, {
        id: d.id,
        keyDigest: d.keyDigest,
        name: typeof d.name === 'string' ? d.name : '',
        platform: typeof d.platform === 'string' ? d.platform : '',
        firstSeen: typeof d.firstSeen === 'string' ? d.firstSeen : '',
      });
    }
  }

  get(id) {
    return this.devices.get(id);
  }

  keyMatches(id, key) {
    const d = this.devices.get(id);
    return d !== undefined && digestMatches(d.keyDigest, key);
  }

  // Registers a device under `id`, or under a fresh ID when `id` is not a
  // valid free one. Returns the ID used.
  async register(id, key, info) {
    if (!isDeviceId(id) || this.devices.has(id)) {
      do id = randomDeviceId();
      while (this.devices.has(id));
    }
    this.devices.set(id, {
      id,
      keyDigest: sha256Hex(key),
      name: info.name ?? '',
      platform: info.platform ?? '',
      firstSeen: new Date().toISOString(),
    });
    await this.save();
    return id;
  }

  async updateInfo(id, info) {
    const d = this.devices.get(id);
    if (!d || (d.name === info.name && d.platform === info.platform)) return;
    d.name = info.name ?? '';
    d.platform = info.platform ?? '';
    await this.save();
  }

  // Saves run one after another so that the last state always wins.
  save() {
    const next = this.writing.then(() => this.writeNow());
    this.writing = next.catch(() => {});
    return next;
  }

  async writeNow() {
    const body = JSON.stringify({ devices: [...this.devices.values()] }, null, 2);
    const tmp = `${this.file}.tmp`;
    await fs.mkdir(path.dirname(this.file), { recursive: true, mode: 0o700 });
    await fs.writeFile(tmp, body, { mode: 0o600 });
    await fs.rename(tmp, this.file);
  }
}
