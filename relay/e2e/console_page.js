// Drives the technician console in headless Chromium for the end-to-end
// test and the measurements.
import { readFileSync } from 'node:fs';
import { chromium } from 'playwright-core';

export function env(name) {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set (run through scripts/wine-desktop-session.sh)`);
  return v;
}

export function readJson(file) {
  return JSON.parse(readFileSync(file, 'utf8'));
}

// The console's state lives in the page itself: the body's data-state
// ('idle', 'ready', 'running') and the message line's data-seq, data-reason
// and text; drawn updates are 'drawn' events of the canvas.
const MESSAGE = () => {
  const el = document.getElementById('message');
  return { seq: Number(el.dataset.seq || 0), reason: el.dataset.reason || '', text: el.textContent };
};

export async function openConsole() {
  const info = readJson(env('VELMORA_RELAY_INFO'));
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // Root cannot use Chromium's sandbox; the page is our own console.
    args: process.getuid?.() === 0 ? ['--no-sandbox'] : [],
  });
  const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  // The console link with the technician's token, made by the session script.
  await page.goto(env('VELMORA_CONSOLE_URL'));
  await page.waitForSelector('#relay-state[data-state=online]', { timeout: 20000 });
  return { browser, page, info, problems };
}

// The sequence number of the console's last message, to wait for a new one.
export async function messageSeq(page) {
  return (await page.evaluate(MESSAGE)).seq;
}

export async function nextMessage(page, after, reasons, timeout = 20000) {
  await page.waitForFunction(
    ([seq, wanted]) => {
      const el = document.getElementById('message');
      return Number(el.dataset.seq || 0) > seq && wanted.includes(el.dataset.reason);
    },
    [after, reasons],
    { timeout },
  );
  return page.evaluate(MESSAGE);
}

// Fills in the form and asks for a session; returns the message or the
// state that followed.
export async function login(page, id, secret) {
  const seq = await messageSeq(page);
  await page.fill('#device-id', id);
  await page.fill('#secret', secret);
  await page.click('#connect');
  await page.waitForFunction(
    (s) => {
      const el = document.getElementById('message');
      const r = el.dataset.reason;
      return document.body.dataset.state === 'running' || (Number(el.dataset.seq || 0) > s && r !== 'requesting' && r !== 'requested');
    },
    seq + 1,
    { timeout: 30000 },
  );
  const message = await page.evaluate(MESSAGE);
  return { state: await page.evaluate(() => document.body.dataset.state), message };
}

export async function canvasPixels(page) {
  const { w, h, b64 } = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < data.length; i += 0x8000) s += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    return { w: c.width, h: c.height, b64: btoa(s) };
  });
  return { width: w, height: h, rgba: Buffer.from(b64, 'base64') };
}

// Page coordinates of a point of the device's screen.
export async function pagePoint(page, x, y) {
  return page.evaluate(
    ([sx, sy]) => {
      const c = document.getElementById('screen');
      const r = c.getBoundingClientRect();
      return { x: r.left + ((sx + 0.5) * r.width) / c.width, y: r.top + ((sy + 0.5) * r.height) / c.height };
    },
    [x, y],
  );
}

// Resolves after `quietMs` without a drawn update (or after `maxMs`).
export function quiet(page, quietMs = 800, maxMs = 8000) {
  return page.evaluate(
    ([q, max]) =>
      new Promise((resolve) => {
        const start = performance.now();
        let last = performance.now();
        const on = () => {
          last = performance.now();
        };
        const canvas = document.getElementById('screen');
        canvas.addEventListener('drawn', on);
        const tick = () => {
          const now = performance.now();
          if (now - last >= q || now - start >= max) {
            canvas.removeEventListener('drawn', on);
            resolve(now - last >= q);
          } else setTimeout(tick, 50);
        };
        tick();
      }),
    [quietMs, maxMs],
  );
}
