// The technician console: one relay connection, at most one session.
import { keyFromSecret, proof, randomKeyHex } from './credentials.js';
import { attachInput } from './input.js';
import { endText, rejectText, updateProblemText } from './messages.js';
import { MAX_SCREEN_SIDE, readScreenUpdate } from './screen_update.js';
import { Stats } from './stats.js';

const $ = (id) => document.getElementById(id);

const ui = {
  relayState: $('relay-state'),
  login: $('login'),
  loginForm: $('login-form'),
  tokenRow: $('token-row'),
  token: $('token'),
  deviceId: $('device-id'),
  secret: $('secret'),
  connect: $('connect'),
  devices: $('devices'),
  message: $('message'),
  session: $('session'),
  title: $('session-title'),
  quality: $('quality'),
  qualityValue: $('quality-value'),
  refresh: $('refresh'),
  sas: $('sas'),
  textForm: $('text-form'),
  text: $('text'),
  end: $('end'),
  fixed: $('fixed'),
  fixedPanel: $('fixed-panel'),
  fixedKey: $('fixed-key'),
  fixedSet: $('fixed-set'),
  fixedClear: $('fixed-clear'),
  fixedResult: $('fixed-result'),
  canvas: $('screen'),
  sink: $('keysink'),
  overlay: $('overlay'),
};
const ctx = ui.canvas.getContext('2d', { alpha: false });

let ws = null;
let token = '';
let tokenRefused = false;
let throttled = false;
let session = null; // { id, key, state: 'requesting' | 'running', w, h, detach }
let drawing = Promise.resolve();
let pendingUpdates = 0; // received and not yet drawn
const stats = new Stats();

// The relay sends at most a few updates ahead of the acks; more waiting
// here means something is wrong, and the session ends rather than the
// queue growing.
const MAX_PENDING_UPDATES = 8;

// The page's state is kept in the document ('idle', 'ready', 'running'),
// where style sheets and automated checks can see it.
function setState(state) {
  document.body.dataset.state = state;
}

let messageSeq = 0;

function showMessage(text, kind = 'warn', reason = '') {
  ui.message.dataset.seq = String(++messageSeq);
  ui.message.textContent = text;
  ui.message.dataset.kind = kind;
  ui.message.dataset.reason = reason;
  ui.message.hidden = !text;
}

function send(obj) {
  if (ws && ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify(obj));
}

function formatId(id) {
  return id.replace(/^(\d{3})(\d{3})(\d{3})$/, '$1 $2 $3');
}

// --- relay connection --------------------------------------------------------

function takeToken() {
  const m = /(?:^#|&)token=([^&]+)/.exec(location.hash);
  if (m) {
    try {
      token = decodeURIComponent(m[1]);
    } catch {
      token = m[1]; // a "%" that starts no escape is taken as it stands
    }
    sessionStorage.setItem('velmora-token', token);
    history.replaceState(null, '', location.pathname + location.search); // keep it out of the address bar
  } else {
    token = sessionStorage.getItem('velmora-token') || '';
  }
  ui.tokenRow.hidden = token !== '';
}

function openRelay() {
  if (!token) return;
  const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
  const sock = new WebSocket(`${scheme}://${location.host}/ws/tech`);
  sock.binaryType = 'arraybuffer';
  ws = sock;
  sock.onopen = () => send({ t: 'login', token });
  sock.onmessage = (e) => {
    if (typeof e.data === 'string') onText(e.data);
    else onUpdate(e.data);
  };
  sock.onclose = () => {
    if (ws !== sock) return;
    ws = null;
    ui.relayState.textContent = 'Relay: getrennt';
    ui.relayState.dataset.state = 'offline';
    if (session) closeSession('Die Verbindung zum Relay ist abgebrochen.', 'relay');
    if (!tokenRefused) setTimeout(openRelay, throttled ? 30000 : 2000);
    throttled = false;
  };
}

function onText(text) {
  let m;
  try {
    m = JSON.parse(text);
  } catch {
    return;
  }
  if (!m || typeof m !== 'object') return;
  switch (m.t) {
    case 'ready':
      ui.relayState.textContent = typeof m.operator === 'string' ? `Relay: verbunden als ${m.operator}` : 'Relay: verbunden';
      ui.relayState.dataset.state = 'online';
      ui.connect.disabled = false;
      send({ t: 'list' });
      setState('ready');
      break;
    case 'error':
      if (m.reason === 'token') {
        tokenRefused = true;
        sessionStorage.removeItem('velmora-token');
        token = '';
        ui.tokenRow.hidden = false;
        showMessage('Das Relay hat den Zugangs-Token abgelehnt.', 'error', 'token');
      } else if (m.reason === 'throttled') {
        throttled = true;
        showMessage('Zu viele fehlgeschlagene Anmeldungen. Neuer Versuch in 30 s.', 'error', 'throttled');
      }
      break;
    case 'devices':
      showDevices(Array.isArray(m.devices) ? m.devices : []);
      break;
    case 'requested':
      showMessage(`Verbinde mit ${formatId(session?.id ?? '')} …`, 'info', 'requested');
      break;
    case 'challenge':
      answerChallenge(m);
      break;
    case 'accept':
      startSession(m);
      break;
    case 'screen':
      if (session?.state === 'running') resizeScreen(m.w, m.h);
      break;
    case 'reject':
      closeSession(rejectText(m.reason, m.wait), m.reason, 'error');
      break;
    case 'end':
      closeSession(endText(m.reason), m.reason, m.reason === 'technician' ? 'info' : 'warn');
      break;
    case 'fixed_result':
      ui.fixedResult.textContent = m.ok ? 'Gespeichert.' : 'Das Gerät hat den Schlüssel nicht übernommen.';
      if (!m.ok) ui.fixedKey.value = '';
      break;
  }
}

function showDevices(list) {
  ui.devices.replaceChildren();
  if (list.length === 0) {
    ui.devices.textContent = 'Keine Geräte verbunden.';
    return;
  }
  ui.devices.append('Verbundene Geräte: ');
  for (const d of list) {
    if (typeof d?.id !== 'string') continue;
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = `${formatId(d.id)}${d.name ? ` (${d.name})` : ''}${d.busy ? ' – in Sitzung' : ''}`;
    b.addEventListener('click', () => {
      ui.deviceId.value = formatId(d.id);
      ui.secret.focus();
    });
    ui.devices.append(b);
  }
}

// --- session admission -------------------------------------------------------

async function requestSession(ev) {
  ev.preventDefault();
  if (!token && ui.token.value.trim()) {
    token = ui.token.value.trim();
    tokenRefused = false;
    sessionStorage.setItem('velmora-token', token);
    ui.tokenRow.hidden = true;
    openRelay();
    return;
  }
  if (!ws || ws.readyState !== WebSocket.OPEN || session) return;
  const id = ui.deviceId.value.replace(/\s+/g, '');
  if (!/^\d{9}$/.test(id)) {
    showMessage('Die Geräte-ID hat neun Ziffern.', 'error', 'id');
    return;
  }
  const secret = ui.secret.value;
  if (!secret.trim()) {
    showMessage('Bitte das Passwort vom Gerät eingeben.', 'error', 'secret');
    return;
  }
  session = { id, key: await keyFromSecret(secret), state: 'requesting' };
  ui.connect.disabled = true;
  showMessage(`Verbinde mit ${formatId(id)} …`, 'info', 'requesting');
  send({ t: 'connect', id });
}

async function answerChallenge(m) {
  if (!session || session.state !== 'requesting' || m.id !== session.id || typeof m.nonce !== 'string') return;
  const p = await proof(session.key, m.nonce, session.id);
  send({ t: 'auth', proof: p });
}

function startSession(m) {
  if (!session || session.state !== 'requesting') return;
  session.state = 'running';
  session.key = null;
  ui.secret.value = '';
  ui.login.hidden = true;
  ui.session.hidden = false;
  ui.title.textContent = `Gerät ${formatId(session.id)}`;
  ui.fixedPanel.hidden = true;
  ui.fixedKey.value = '';
  ui.fixedResult.textContent = '';
  showMessage('', 'info');
  resizeScreen(m.w, m.h);
  ctx.fillStyle = '#000';
  ctx.fillRect(0, 0, ui.canvas.width, ui.canvas.height);
  session.detach = attachInput(ui.canvas, ui.sink, (msg) => {
    if (session?.state === 'running') send(msg);
  });
  ui.quality.value = '60';
  ui.qualityValue.value = '60';
  ui.sink.focus({ preventScroll: true });
  setState('running');
}

function resizeScreen(w, h) {
  const side = (v) => Number.isInteger(v) && v >= 1 && v <= MAX_SCREEN_SIDE;
  if (!side(w) || !side(h)) return;
  session.w = w;
  session.h = h;
  ui.canvas.width = w;
  ui.canvas.height = h;
}

function closeSession(text, reason, kind = 'warn') {
  if (session?.detach) session.detach();
  session = null;
  drawing = Promise.resolve();
  pendingUpdates = 0;
  ui.session.hidden = true;
  ui.login.hidden = false;
  ui.connect.disabled = !ws;
  showMessage(text, kind, reason);
  send({ t: 'list' });
  setState('idle');
}

// --- screen ------------------------------------------------------------------

function onUpdate(buffer) {
  const s = session;
  if (!s || s.state !== 'running') return;
  if (++pendingUpdates > MAX_PENDING_UPDATES) {
    send({ t: 'end' });
    closeSession('Die Konsole kommt mit dem Zeichnen nicht nach. Die Sitzung ist beendet.', 'slow', 'error');
    return;
  }
  drawing = drawing
    .then(() => drawUpdate(s, buffer))
    .catch((err) => {
      if (session === s) {
        send({ t: 'end' });
        closeSession(`Fehlerhaftes Bild vom Gerät: ${err.message}`, 'bad_update', 'error');
      }
    })
    .finally(() => {
      if (session === s) pendingUpdates--;
    });
}

async function drawUpdate(s, buffer) {
  const started = performance.now();
  const { tiles, error } = readScreenUpdate(buffer, s.w, s.h);
  if (error) throw new Error(updateProblemText(error));
  const bitmaps = await Promise.all(tiles.map((t) => createImageBitmap(new Blob([t.jpeg], { type: 'image/jpeg' }))));
  if (session !== s) {
    bitmaps.forEach((b) => b.close());
    return;
  }
  tiles.forEach((t, i) => {
    ctx.drawImage(bitmaps[i], t.x, t.y, t.w, t.h);
    bitmaps[i].close();
  });
  send({ t: 'ack' });
  stats.add(buffer.byteLength);
  // Seen by the statistics overlay's readers (the measurements).
  ui.canvas.dispatchEvent(
    new CustomEvent('drawn', {
      detail: {
        at: performance.now(),
        ms: performance.now() - started, // parse, decode and draw
        bytes: buffer.byteLength,
        tiles: tiles.map(({ x, y, w, h }) => ({ x, y, w, h })),
      },
    }),
  );
}

function updateOverlay() {
  if (!session || session.state !== 'running') return;
  const s = stats.summary();
  ui.overlay.textContent =
    `${s.perSecond.toFixed(1)} Bilder/s · ${Math.round(s.kbitPerSecond)} kbit/s · letztes ${(s.lastBytes / 1024).toFixed(1)} KiB`;
}
setInterval(updateOverlay, 500);

// --- toolbar -----------------------------------------------------------------

ui.loginForm.addEventListener('submit', requestSession);
ui.quality.addEventListener('input', () => {
  ui.qualityValue.value = ui.quality.value;
});
ui.quality.addEventListener('change', () => send({ t: 'quality', q: Number(ui.quality.value) }));
ui.refresh.addEventListener('click', () => send({ t: 'refresh' }));
ui.sas.addEventListener('click', () => send({ t: 'action', a: 'sas' }));
ui.textForm.addEventListener('submit', (e) => {
  e.preventDefault();
  if (ui.text.value) send({ t: 'text', s: ui.text.value });
  ui.text.value = '';
  ui.sink.focus({ preventScroll: true });
});
ui.end.addEventListener('click', () => {
  send({ t: 'end' });
});
ui.fixed.addEventListener('click', () => {
  ui.fixedPanel.hidden = !ui.fixedPanel.hidden;
});
ui.fixedSet.addEventListener('click', () => {
  const key = randomKeyHex();
  ui.fixedKey.value = key;
  ui.fixedResult.textContent = 'Wird gesetzt …';
  send({ t: 'set_fixed', key });
});
ui.fixedClear.addEventListener('click', () => {
  ui.fixedKey.value = '';
  ui.fixedResult.textContent = 'Wird entfernt …';
  send({ t: 'set_fixed', key: '' });
});
setInterval(() => {
  if (!session && ws?.readyState === WebSocket.OPEN) send({ t: 'list' });
}, 5000);

takeToken();
setState('idle');
ui.connect.disabled = true;
if (token) openRelay();
else ui.connect.disabled = false;
