// Turns the browser's mouse and keyboard events over the screen into the
// device's input messages:
//   mouse: {t:"m", a:"move"|"down"|"up"|"wheel", x, y, b?, d?} in screen pixels
//   keys:  {t:"k", down, key, code, ctrl, alt, shift, meta, altgr}
//   text:  {t:"text", s} for characters that arrive without a key event
//          (input methods, dead keys, pasted or injected text)

const MODIFIER_CODES = new Set([
  'ShiftLeft', 'ShiftRight', 'ControlLeft', 'ControlRight', 'AltLeft', 'AltRight', 'MetaLeft', 'MetaRight',
]);

export function keyMessage(e, down) {
  return {
    t: 'k',
    down,
    key: e.key,
    code: e.code || '',
    ctrl: e.ctrlKey,
    alt: e.altKey,
    shift: e.shiftKey,
    meta: e.metaKey,
    altgr: typeof e.getModifierState === 'function' && e.getModifierState('AltGraph'),
  };
}

export function isSingleChar(key) {
  return typeof key === 'string' && [...key].length === 1;
}

// Maps a point of the displayed canvas onto the device's screen.
export function screenPoint(canvas, clientX, clientY) {
  const r = canvas.getBoundingClientRect();
  const sx = canvas.width / r.width;
  const sy = canvas.height / r.height;
  const x = Math.min(canvas.width - 1, Math.max(0, Math.floor((clientX - r.left) * sx)));
  const y = Math.min(canvas.height - 1, Math.max(0, Math.floor((clientY - r.top) * sy)));
  return { x, y };
}

// Wires the canvas (mouse) and the hidden text field (keyboard) to `send`.
// Returns a function that releases everything it holds and detaches.
export function attachInput(canvas, sink, send) {
  const held = new Set(); // modifier codes currently down
  let pendingMove = null;
  let wheelRest = 0;

  const flushMove = () => {
    if (pendingMove) send(pendingMove);
    pendingMove = null;
  };
  const onMove = (e) => {
    const p = screenPoint(canvas, e.clientX, e.clientY);
    if (!pendingMove) requestAnimationFrame(flushMove);
    pendingMove = { t: 'm', a: 'move', x: p.x, y: p.y };
  };
  const onButton = (down) => (e) => {
    if (e.button > 2) return;
    e.preventDefault();
    if (down) sink.focus({ preventScroll: true });
    flushMove();
    const p = screenPoint(canvas, e.clientX, e.clientY);
    send({ t: 'm', a: down ? 'down' : 'up', b: e.button, x: p.x, y: p.y });
  };
  const onDown = onButton(true);
  const onUp = onButton(false);
  const onWheel = (e) => {
    e.preventDefault();
    // One notch is about 100 pixels or 3 lines of scrolling.
    const unit = e.deltaMode === 1 ? 3 : e.deltaMode === 2 ? 1 / 10 : 100;
    wheelRest += e.deltaY / unit;
    const d = Math.trunc(wheelRest);
    if (d === 0) return;
    wheelRest -= d;
    const p = screenPoint(canvas, e.clientX, e.clientY);
    send({ t: 'm', a: 'wheel', d: Math.max(-100, Math.min(100, d)), x: p.x, y: p.y });
  };
  const noMenu = (e) => e.preventDefault();

  const onKeyDown = (e) => {
    if (e.isComposing || e.key === 'Process' || e.key === 'Dead' || e.key === 'Unidentified') return;
    e.preventDefault();
    if (MODIFIER_CODES.has(e.code)) held.add(e.code);
    send(keyMessage(e, true));
  };
  const onKeyUp = (e) => {
    if (e.isComposing || e.key === 'Process' || e.key === 'Dead' || e.key === 'Unidentified') return;
    e.preventDefault();
    held.delete(e.code);
    send(keyMessage(e, false));
  };
  // Characters without a key event of their own (an input method, a dead
  // key's result, injected text) arrive here; keys already sent were
  // prevented above and never reach the field.
  const onInput = (e) => {
    if (!e.isComposing && e.data && (e.inputType === 'insertText' || e.inputType === 'insertFromPaste')) {
      send({ t: 'text', s: e.data });
    }
    sink.value = '';
  };
  const onCompositionEnd = (e) => {
    if (e.data) send({ t: 'text', s: e.data });
    sink.value = '';
  };
  const onPaste = (e) => {
    const s = e.clipboardData?.getData('text/plain');
    e.preventDefault();
    if (s) send({ t: 'text', s: s.slice(0, 4096) });
  };
  const releaseHeld = () => {
    for (const code of held) {
      const key = code.replace(/(Left|Right)$/, '');
      send({ t: 'k', down: false, key: key === 'Control' ? 'Control' : key, code, ctrl: false, alt: false, shift: false, meta: false, altgr: false });
    }
    held.clear();
  };

  // One signal takes every listener off again when the session ends.
  const listening = new AbortController();
  const on = (target, type, handler, options = {}) =>
    target.addEventListener(type, handler, { ...options, signal: listening.signal });
  on(canvas, 'mousemove', onMove);
  on(canvas, 'mousedown', onDown);
  on(canvas, 'mouseup', onUp);
  on(canvas, 'wheel', onWheel, { passive: false });
  on(canvas, 'contextmenu', noMenu);
  on(sink, 'keydown', onKeyDown);
  on(sink, 'keyup', onKeyUp);
  on(sink, 'input', onInput);
  on(sink, 'compositionend', onCompositionEnd);
  on(sink, 'paste', onPaste);
  on(sink, 'blur', releaseHeld);

  return () => {
    releaseHeld();
    listening.abort();
  };
}
