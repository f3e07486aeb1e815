#!/usr/bin/env node
// A hostile load against a relay of its own on 127.0.0.1 (never another
// host): many connections, oversized frames before the hello, and floods
// of enrollment-code and technician-token guesses. Prints the relay's peak
// memory (VmHWM of its process) and what got through. Bounded: fixed
// counts, each phase a few seconds, the whole run killed after 3 minutes.
// Not part of any test suite: `node relay/tools/hostile-load.mjs`.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';

const MAIN = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'src', 'main.js');
const CONNECTIONS = 3000; // raw TCP connections, from 40 loopback addresses
const ADDRESSES = 40;
const BIG_FRAMES = 100; // 15 MiB frames before the hello, 20 at a time
const GUESS_SECONDS = 10;
const GUESSERS = 50; // parallel guessing connections, spread over 10 addresses
const HARD_LIMIT_MS = 180000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const addr = (i) => `127.0.0.${1 + (i % ADDRESSES)}`;

const state = mkdtempSync(path.join(os.tmpdir(), 'velmora-hostile-'));
let relay = null;
const stopAll = (code) => {
  relay?.kill('SIGKILL');
  rmSync(state, { recursive: true, force: true });
  process.exit(code);
};
setTimeout(() => {
  console.log('hostile-load: time limit reached');
  stopAll(1);
}, HARD_LIMIT_MS).unref();

function peakKiB(pid) {
  const s = readFileSync(`/proc/${pid}/status`, 'utf8');
  return { peak: Number(/VmHWM:\s+(\d+)/.exec(s)[1]), now: Number(/VmRSS:\s+(\d+)/.exec(s)[1]) };
}
const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;

// --- the relay ------------------------------------------------------------------
const token = execFileSync(process.execPath, [MAIN, '--state', state, '--add-technician', 'Anna'], { encoding: 'utf8' })
  .trim().split('\n').at(-1);
const info = path.join(state, 'info.json');
relay = spawn(process.execPath, [MAIN, '--state', state, '--host', '127.0.0.1', '--port', '0', '--http-port', '0', '--info-file', info], {
  env: { ...process.env, VELMORA_ENROLL_CODES: 'right-code-2026' },
  stdio: ['ignore', 'pipe', 'inherit'],
});
relay.stdout.resume();
for (let i = 0; ; i++) {
  try {
    JSON.parse(readFileSync(info, 'utf8'));
    break;
  } catch {
    if (i > 100) stopAll(1);
    await sleep(100);
  }
}
const { tlsPort, httpPort } = JSON.parse(readFileSync(info, 'utf8'));
const base = peakKiB(relay.pid);
console.log(`relay pid ${relay.pid}, TLS port ${tlsPort}, HTTP port ${httpPort}; resident at start ${mib(base.now)}`);

// --- 1. many connections -----------------------------------------------------------
{
  const sockets = [];
  for (let i = 0; i < CONNECTIONS; i++) {
    const s = net.connect({ host: '127.0.0.1', port: tlsPort, localAddress: addr(i) });
    s.on('error', () => {});
    s.on('close', () => {
      s.gone = true;
    });
    sockets.push(s);
    if (i % 100 === 99) await sleep(50);
  }
  // Whatever the relay refuses it closes at once; give it time to see all.
  await sleep(5000);
  const held = sockets.filter((s) => !s.gone).length;
  const refused = CONNECTIONS - held;
  const m = peakKiB(relay.pid);
  console.log(`1. ${CONNECTIONS} TCP connections from ${ADDRESSES} addresses: ${held} held open, ${refused} refused; ` +
    `relay resident ${mib(m.now)}, peak ${mib(m.peak)}`);
  for (const s of sockets) s.destroy();
  await sleep(500);
}

// --- 2. oversized frames before the hello --------------------------------------------
{
  const big = Buffer.alloc(15 * 1024 * 1024, 0x41);
  let cut = 0;
  let answered = 0;
  for (let batch = 0; batch < BIG_FRAMES / 20; batch++) {
    await Promise.all(
      Array.from({ length: 20 }, (_, i) =>
        new Promise((resolve) => {
          const ws = new WebSocket(`wss://127.0.0.1:${tlsPort}/ws/device`, { rejectUnauthorized: false, localAddress: addr(i) });
          ws.on('error', () => {});
          ws.on('open', () => ws.send(big, () => {}));
          ws.on('message', () => answered++);
          ws.on('close', (code) => {
            if (code === 1006) cut++;
            resolve();
          });
          setTimeout(() => ws.terminate(), 10000);
        }),
      ),
    );
  }
  const m = peakKiB(relay.pid);
  console.log(`2. ${BIG_FRAMES} frames of 15 MiB before the hello: ${cut} cut off unread, ${answered} answered; ` +
    `relay resident ${mib(m.now)}, peak ${mib(m.peak)}`);
}

// --- 3. guessing ------------------------------------------------------------------------
async function flood(open, hello, classify) {
  const counts = {};
  const end = Date.now() + GUESS_SECONDS * 1000;
  let n = 0;
  const worker = async (w) => {
    while (Date.now() < end) {
      const r = await new Promise((resolve) => {
        const ws = open(addr(w % 10));
        const timer = setTimeout(() => {
          ws.terminate();
          resolve('no answer');
        }, 5000);
        ws.on('error', () => {});
        ws.on('open', () => ws.send(JSON.stringify(hello(n++))));
        ws.on('message', (d) => {
          clearTimeout(timer);
          ws.terminate();
          resolve(classify(JSON.parse(d.toString())));
        });
        ws.on('close', () => {
          clearTimeout(timer);
          resolve('closed');
        });
      });
      counts[r] = (counts[r] ?? 0) + 1;
    }
  };
  await Promise.all(Array.from({ length: GUESSERS }, (_, w) => worker(w)));
  return counts;
}
const rate = (n) => `${((n ?? 0) / GUESS_SECONDS).toFixed(1)}/s`;

{
  const counts = await flood(
    (local) => new WebSocket(`wss://127.0.0.1:${tlsPort}/ws/device`, { rejectUnauthorized: false, localAddress: local }),
    (i) => ({ t: 'hello', key: i.toString(16).padStart(64, '0'), enroll: `guess-${i}-xxxx`, name: 'KASSE-1' }),
    (m) => (m.t === 'error' ? m.reason : m.t),
  );
  const m = peakKiB(relay.pid);
  console.log(`3. enrollment-code guesses for ${GUESS_SECONDS} s from 10 addresses: ${JSON.stringify(counts)}; ` +
    `codes checked ${rate(counts.enroll)}, refused unchecked ${rate(counts.throttled)}; peak ${mib(m.peak)}`);
  const right = await new Promise((resolve) => {
    const ws = new WebSocket(`wss://127.0.0.1:${tlsPort}/ws/device`, { rejectUnauthorized: false, localAddress: '127.0.0.99' });
    ws.on('open', () => ws.send(JSON.stringify({ t: 'hello', key: 'ab'.repeat(32), enroll: 'right-code-2026', name: 'KASSE-1' })));
    ws.on('message', (d) => {
      resolve(JSON.parse(d.toString()));
      ws.terminate();
    });
    ws.on('error', (e) => resolve(e.message));
  });
  console.log(`   the right code from another address right after the flood: ${JSON.stringify(right)}`);
}
{
  const counts = await flood(
    (local) => new WebSocket(`ws://127.0.0.1:${httpPort}/ws/tech`, { localAddress: local }),
    (i) => ({ t: 'login', token: `Anna:guess${i}` }),
    (m) => (m.t === 'error' ? m.reason : m.t),
  );
  const m = peakKiB(relay.pid);
  console.log(`4. technician-token guesses for ${GUESS_SECONDS} s from 10 addresses: ${JSON.stringify(counts)}; ` +
    `tokens checked ${rate(counts.token)}, refused unchecked ${rate(counts.throttled)}; peak ${mib(m.peak)}`);
  const ok = await new Promise((resolve) => {
    const ws = new WebSocket(`ws://127.0.0.1:${httpPort}/ws/tech`, { localAddress: '127.0.0.99' });
    ws.on('open', () => ws.send(JSON.stringify({ t: 'login', token })));
    ws.on('message', (d) => {
      resolve(JSON.parse(d.toString()));
      ws.terminate();
    });
    ws.on('error', (e) => resolve(e.message));
  });
  console.log(`   the right token from another address after the flood: ${JSON.stringify(ok)}`);
}

const end = peakKiB(relay.pid);
console.log(`relay peak resident memory over the run: ${mib(end.peak)} (start ${mib(base.now)}, now ${mib(end.now)})`);
stopAll(0);
