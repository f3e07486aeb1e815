// Measurements with the real device on the Wine desktop (reported, not
// asserted):
//   - screen updates per second, bytes per update and kbit/s while the
//     moving window animates, and the size of one whole-screen update;
//   - input-to-pixel latency: a key sent in the console until the changed
//     tile of the key window is drawn on the canvas (median, p95, 100 keys);
//   - the relay's CPU time per device session while it streams, and the CPU
//     time of the device (velmora.exe) and of the Wine server and X server
//     that serve its screen captures, per update.
// VELMORA_SCREEN_SIZE (default 1280x800) is the desktop's size.
import { readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { env, login, openConsole, pagePoint, quiet, readJson } from './console_page.js';

const status = readJson(env('VELMORA_STATUS_FILE'));
const pauseFile = env('VELMORA_PAUSE_FILE');
const relayPid = env('VELMORA_RELAY_PID');
const seconds = Number(process.env.VELMORA_MEASURE_SECONDS || 20);
const keys = Number(process.env.VELMORA_MEASURE_KEYS || 100);
const KEYS_WINDOW_CENTRE = { x: 990, y: 195 }; // inside the key window, clear of its text
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const size = process.env.VELMORA_SCREEN_SIZE || '1280x800';
const screenW = Number(size.split('x')[0]);

const TICK = 100; // USER_HZ on Linux
function cpuSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / TICK; // utime + stime
}
// The processes of this Wine prefix whose program name starts with `name`
// (wineserver may be wineserver64).
function prefixPids(name) {
  const prefix = `WINEPREFIX=${process.env.WINEPREFIX}`;
  const found = [];
  for (const pid of readdirSync('/proc').filter((d) => /^[0-9]+$/.test(d))) {
    try {
      const argv0 = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
      if (!argv0.toLowerCase().split(/[\\/]/).pop().startsWith(name)) continue;
      if (readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(prefix)) found.push(pid);
    } catch {
      // gone, or not ours
    }
  }
  return found;
}
const cpuOf = (pids) => pids.reduce((s, pid) => {
  try {
    return s + cpuSeconds(pid);
  } catch {
    return s;
  }
}, 0);
// CPU seconds of each thread of `pid`, by thread id, with its name.
function threadCpu(pid) {
  const out = new Map();
  try {
    for (const tid of readdirSync(`/proc/${pid}/task`)) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        out.set(tid, { name, cpu: (Number(fields[11]) + Number(fields[12])) / TICK });
      } catch {
        // thread gone
      }
    }
  } catch {
    // process gone
  }
  return out;
}
const devicePids = prefixPids('velmora.exe');
const wineserverPids = prefixPids('wineserver');
const xvfbPids = process.env.VELMORA_XVFB_PID ? [process.env.VELMORA_XVFB_PID] : [];

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

const { browser, page } = await openConsole();
rmSync(pauseFile, { force: true });

const cpuIdle0 = cpuSeconds(relayPid);
await sleep(5000);
const relayIdle = (cpuSeconds(relayPid) - cpuIdle0) / 5;

const r = await login(page, status.id, status.password);
if (r.state !== 'running') throw new Error(`no session: ${JSON.stringify(r.message)}`);
await page.waitForFunction(() => document.getElementById('overlay').textContent.includes('Bilder/s'));
await sleep(2000);

// 1. Animation.
await page.evaluate(() => {
  window.__m = [];
  document.getElementById('screen').addEventListener('drawn', (e) => window.__m.push(e.detail));
});
const cpu0 = cpuSeconds(relayPid);
const dev0 = [cpuOf(devicePids), cpuOf(wineserverPids), cpuOf(xvfbPids)];
const threads0 = devicePids.length ? threadCpu(devicePids[0]) : new Map();
const t0 = Date.now();
await sleep(seconds * 1000);
const cpu1 = cpuSeconds(relayPid);
const dev1 = [cpuOf(devicePids), cpuOf(wineserverPids), cpuOf(xvfbPids)];
const threads1 = devicePids.length ? threadCpu(devicePids[0]) : new Map();
const elapsed = (Date.now() - t0) / 1000;
const anim = await page.evaluate(() => window.__m.splice(0));
const bytes = anim.map((d) => d.bytes).sort((a, b) => a - b);
const total = bytes.reduce((s, b) => s + b, 0);
const tiles = anim.reduce((s, d) => s + d.tiles.length, 0);

// 2. One whole screen: ask for a refresh with the window held still.
writeFileSync(pauseFile, '');
await quiet(page, 800, 5000);
await page.evaluate(() => {
  window.__m = [];
});
await page.click('#refresh');
await page.waitForFunction((w) => window.__m.some((d) => d.tiles.some((t) => t.x === 0 && t.y === 0 && t.w >= w)), screenW, { timeout: 10000 });
const full = await page.evaluate((w) => window.__m.find((d) => d.tiles.some((t) => t.x === 0 && t.y === 0 && t.w >= w)), screenW);

// 3. Latency: the key window flips colour with every character.
const p = await pagePoint(page, KEYS_WINDOW_CENTRE.x, KEYS_WINDOW_CENTRE.y);
await page.mouse.click(p.x, p.y);
await quiet(page, 800, 5000);
const latencies = [];
let lost = 0;
for (let i = 0; i < keys; i++) {
  // The key goes through the console's own input path, as a person's would.
  const waiting = page.evaluate(
    ([cx, cy]) =>
      new Promise((resolve) => {
        const canvas = document.getElementById('screen');
        const ctx = canvas.getContext('2d');
        const colour = () => {
          const d = ctx.getImageData(cx, cy, 1, 1).data;
          return d[0] > d[2] ? 'red' : 'blue';
        };
        const before = colour();
        let timer = null;
        const on = (e) => {
          if (colour() === before) return;
          canvas.removeEventListener('drawn', on);
          clearTimeout(timer);
          resolve(e.detail.at - window.__keyAt);
        };
        canvas.addEventListener('drawn', on);
        timer = setTimeout(() => {
          canvas.removeEventListener('drawn', on);
          resolve(null);
        }, 5000);
        window.__keyAt = performance.now();
      }),
    [KEYS_WINDOW_CENTRE.x, KEYS_WINDOW_CENTRE.y],
  );
  await page.keyboard.press('x');
  const ms = await waiting;
  if (ms === null) lost++;
  else latencies.push(ms);
  await sleep(120);
}
latencies.sort((a, b) => a - b);
const cpuSession = cpu1 - cpu0;
await browser.close();

const kib = (b) => `${(b / 1024).toFixed(1)} KiB`;
console.log(`Measurements (${size} Wine desktop, JPEG quality 60)`);
console.log(`  animation, ${elapsed.toFixed(1)} s: ${(anim.length / elapsed).toFixed(1)} updates/s, ` +
  `${(tiles / Math.max(1, anim.length)).toFixed(1)} tiles/update, bytes/update mean ${kib(total / Math.max(1, anim.length))}, ` +
  `median ${kib(quantile(bytes, 0.5) ?? 0)}, p95 ${kib(quantile(bytes, 0.95) ?? 0)}, ${((total * 8) / 1000 / elapsed).toFixed(0)} kbit/s`);
const drawMs = anim.map((d) => d.ms).sort((a, b) => a - b);
console.log(`  browser parse, decode and draw per update: median ${quantile(drawMs, 0.5)?.toFixed(1)} ms, ` +
  `p95 ${quantile(drawMs, 0.95)?.toFixed(1)} ms`);
console.log(`  whole screen after refresh: ${kib(full.bytes)} in ${full.tiles.length} tiles, ` +
  `drawn in ${full.ms.toFixed(1)} ms`);
console.log(`  input to pixel, ${latencies.length} keys (${lost} without a visible change in 5 s): ` +
  `median ${quantile(latencies, 0.5)?.toFixed(0)} ms, p95 ${quantile(latencies, 0.95)?.toFixed(0)} ms, ` +
  `min ${latencies[0]?.toFixed(0)} ms, max ${latencies.at(-1)?.toFixed(0)} ms`);
console.log(`  relay CPU: ${((cpuSession / elapsed) * 100).toFixed(1)} % of one core for one streaming session ` +
  `(${(cpuSession * 1000 / Math.max(1, anim.length)).toFixed(2)} ms per update), idle ${(relayIdle * 100).toFixed(1)} %`);
const perUpdate = (i) => `${(((dev1[i] - dev0[i]) * 1000) / Math.max(1, anim.length)).toFixed(1)} ms`;
const share = (i) => `${(((dev1[i] - dev0[i]) / elapsed) * 100).toFixed(0)} %`;
console.log(`  device CPU per update: velmora.exe ${perUpdate(0)} (${share(0)} of one core), ` +
  `wineserver ${perUpdate(1)} (${share(1)}), Xvfb ${perUpdate(2)} (${share(2)})` +
  (devicePids.length ? '' : ' [velmora.exe not found]'));
// The device's busiest threads (capture worker, stream, encoders, connection).
const busy = [...threads1].map(([tid, t]) => ({ tid, name: t.name, cpu: t.cpu - (threads0.get(tid)?.cpu ?? 0) }))
  .filter((t) => t.cpu > 0).sort((a, b) => b.cpu - a.cpu).slice(0, 6);
console.log(`  device threads, CPU per update: ` +
  busy.map((t) => `${t.name}/${t.tid} ${((t.cpu * 1000) / Math.max(1, anim.length)).toFixed(1)} ms`).join(', '));
