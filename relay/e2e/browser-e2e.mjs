// End-to-end in the browser: the console logs into the device on the Wine
// desktop through the relay, sees the desktop, types into notepad, and is
// told about wrong passwords and the lock. Prints "N passed, N failed".
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { canvasPixels, env, login, messageSeq, nextMessage, openConsole, pagePoint, quiet, readJson } from './console_page.js';
import { changedSpan, compare, grabDisplay, saveDisplay } from './xwd.js';

const artifacts =
  process.env.VELMORA_E2E_ARTIFACTS || path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'build', 'e2e-artifacts');
mkdirSync(artifacts, { recursive: true });
const status = readJson(env('VELMORA_STATUS_FILE'));
const pauseFile = env('VELMORA_PAUSE_FILE');
const keysLog = process.env.VELMORA_KEYS_LOG;

let passed = 0;
let failed = 0;
let page = null;
async function check(name, fn) {
  const t0 = Date.now();
  try {
    await fn();
    passed++;
    console.log(`ok   ${name} (${Date.now() - t0} ms)`);
  } catch (err) {
    failed++;
    console.log(`FAIL ${name}: ${err.stack || err}`);
    const base = path.join(artifacts, `failed-${passed + failed}`);
    await page?.screenshot({ path: `${base}-console.png` }).catch(() => {});
    await saveDisplay(`${base}-display.xwd`);
    console.log(`     console and display saved as ${base}-*`);
  }
}
function assert(cond, msg) {
  if (!cond) throw new Error(msg);
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The notepad's text area, points in the title bars of notepad and the key
// window, and a point inside the key window, in screen pixels.
const NOTEPAD_TEXT = { x: 10, y: 48, w: 720, h: 480 };
const NOTEPAD_TITLE = { x: 400, y: 12 };
const KEYS_TITLE = { x: 1120, y: 51 };
const KEYS_WINDOW_CENTRE = { x: 990, y: 195 };

// Waits until the window whose title bar holds `point` is the active one
// (its title bar turns blue), so that typed keys go to it.
async function waitForActive(point, ms = 20000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const d = await grabDisplay();
    const o = (point.y * d.width + point.x) * 4;
    if (d.rgba[o + 2] > d.rgba[o] + 60) return;
    assert(Date.now() < deadline, `the window at ${point.x},${point.y} did not become active`);
    await sleep(200);
  }
}

const opened = await openConsole();
const { browser, problems } = opened;
page = opened.page;
const shot = (name) => page.screenshot({ path: path.join(artifacts, `${name}.png`) });

await check('a wrong password is refused with a clear message', async () => {
  const r = await login(page, status.id, 'zzzzzzzz');
  assert(r.state !== 'running', 'a session started with a wrong password');
  assert(r.message.reason === 'password', `reason ${r.message.reason}`);
  assert(/Falsches Passwort/.test(r.message.text), r.message.text);
  assert(await page.isVisible('#message'), 'message not shown');
  await shot('1-wrong-password');
});

let running = false;
await check("the device's password opens a session that shows the Wine desktop", async () => {
  const r = await login(page, status.id, status.password);
  assert(r.state === 'running', `no session: ${JSON.stringify(r.message)}`);
  running = true;
  await page.waitForFunction(() => document.getElementById('overlay').textContent.includes('Bilder/s'));
  // Hold the moving window still, then compare the picture with the display.
  writeFileSync(pauseFile, '');
  await sleep(1000);
  let best = null;
  for (let attempt = 0; attempt < 6; attempt++) {
    await quiet(page, 600, 4000);
    const [canvas, display] = await Promise.all([canvasPixels(page), grabDisplay()]);
    assert(canvas.width === display.width && canvas.height === display.height,
      `canvas ${canvas.width}x${canvas.height}, display ${display.width}x${display.height}`);
    const c = compare(canvas.rgba, display.rgba, canvas.width, { x: 0, y: 0, w: canvas.width, h: canvas.height });
    if (!best || c.mean < best.mean) best = c;
    if (c.mean < 4 && c.farShare < 0.01) break;
    await sleep(500);
  }
  console.log(`     canvas against display: mean difference ${best.mean.toFixed(2)}, far pixels ${(best.farShare * 100).toFixed(2)} %`);
  await shot('2-session');
  assert(best.mean < 4 && best.farShare < 0.01, 'the canvas does not match the display');
});

await check('a click into notepad and typed text reach the display and the canvas', async () => {
  assert(running, 'no session');
  const before = await grabDisplay();
  const beforeCanvas = await canvasPixels(page);
  const p = await pagePoint(page, 200, 150);
  await page.mouse.click(p.x, p.y);
  // As a person would: type once the click has moved the focus (keys that
  // overtake the change of focus go to the old window).
  await waitForActive(NOTEPAD_TITLE);
  await page.keyboard.type('Grüße 123', { delay: 30 });
  const region = NOTEPAD_TEXT;
  let display;
  let canvas;
  const typed = Date.now();
  const deadline = typed + 40000;
  for (;;) {
    display = await grabDisplay();
    // "Grüße 123" in notepad's font is about 60 pixels wide; a caret is 1.
    if (changedSpan(before.rgba, display.rgba, before.width, region) >= 50) break;
    assert(Date.now() < deadline, 'the text never appeared on the display');
    await sleep(250);
  }
  const onDisplay = Date.now() - typed;
  for (;;) {
    await quiet(page, 600, 3000);
    canvas = await canvasPixels(page);
    display = await grabDisplay();
    const span = changedSpan(beforeCanvas.rgba, canvas.rgba, canvas.width, region);
    const same = compare(canvas.rgba, display.rgba, canvas.width, region);
    if (span >= 50 && same.mean < 4 && same.farShare < 0.01) {
      console.log(`     notepad area: canvas against display mean ${same.mean.toFixed(2)}, far ${(same.farShare * 100).toFixed(2)} %, ` +
        `display after ${onDisplay} ms, canvas after ${Date.now() - typed} ms`);
      break;
    }
    assert(Date.now() < deadline, `canvas never caught up (text ${span} px wide, against display ${same.mean})`);
    await sleep(250);
  }
  await shot('3-typed');
});

if (keysLog && process.env.VELMORA_KEYS_WINDOW === '1') {
  await check('the typed characters arrive in a Windows program exactly', async () => {
    assert(running, 'no session');
    const p = await pagePoint(page, KEYS_WINDOW_CENTRE.x, KEYS_WINDOW_CENTRE.y);
    await page.mouse.click(p.x, p.y);
    await waitForActive(KEYS_TITLE);
    await page.keyboard.type('Grüße 123', { delay: 30 });
    const deadline = Date.now() + 15000;
    let got = '';
    while (Date.now() < deadline) {
      got = existsSync(keysLog) ? readFileSync(keysLog, 'utf8') : '';
      if (got === 'Grüße 123') break;
      await sleep(200);
    }
    assert(got === 'Grüße 123', `the window received ${JSON.stringify(got)}`);
  });
}

await check('an unattended-access key set from the session opens the next one', async () => {
  assert(running, 'no session');
  await page.click('#fixed');
  await page.click('#fixed-set');
  await page.waitForFunction(() => document.getElementById('fixed-result').textContent === 'Gespeichert.', null, { timeout: 20000 });
  const key = await page.inputValue('#fixed-key');
  assert(/^[0-9a-f]{64}$/.test(key), `key ${key}`);
  const deadline = Date.now() + 10000;
  while (!readJson(env('VELMORA_STATUS_FILE')).hasFixed) {
    assert(Date.now() < deadline, 'the status file never showed the key');
    await sleep(200);
  }
  const seq = await messageSeq(page);
  await page.click('#end');
  await nextMessage(page, seq, ['technician']);
  const r = await login(page, status.id, key);
  assert(r.state === 'running', `the key did not open a session: ${JSON.stringify(r.message)}`);
  await shot('3b-unattended');
});

await check('ending the session returns to the form', async () => {
  assert(running, 'no session');
  const seq = await messageSeq(page);
  await page.click('#end');
  const m = await nextMessage(page, seq, ['technician']);
  assert(/beendet/.test(m.text), m.text);
  assert(await page.isVisible('#login-form'), 'form not shown');
});

await check('five wrong proofs lock the device', async () => {
  let last;
  for (let i = 1; i <= 5; i++) {
    last = await login(page, status.id, `falsch${i}x`);
    assert(last.message.reason === 'password', `attempt ${i}: ${JSON.stringify(last.message)}`);
  }
  assert(/gesperrt/.test(last.message.text), `fifth answer: ${last.message.text}`);
  const sixth = await login(page, status.id, status.password);
  assert(sixth.message.reason === 'locked', `sixth answer: ${JSON.stringify(sixth.message)}`);
  assert(/gesperrt/.test(sixth.message.text) && /\d+ s/.test(sixth.message.text), sixth.message.text);
  await shot('4-locked');
});

await check('the page reported no errors', async () => {
  assert(problems.length === 0, problems.join('; '));
});

await browser.close();
if (process.env.VELMORA_E2E_RESULT) writeFileSync(process.env.VELMORA_E2E_RESULT, `${passed} ${failed}\n`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
