// The one reader of a binary screen update, used by the relay (before an
// update reaches a console) and by the console (before it draws one).
// Layout, all integers big-endian:
//   u8 kind = 1, u16 N, then N records of
//   u16 x, u16 y, u16 w, u16 h, u32 L, L bytes of one baseline JPEG.
// Every tile must lie inside the announced screen, have at most 256 rows
// and carry a whole JPEG (start-of-image marker first, end-of-image
// marker last; colour or grey); the records must fill the message exactly.

export const UPDATE_KIND = 1;
export const MAX_TILE_ROWS = 256;
export const MAX_SCREEN_SIDE = 16384;
const MIN_JPEG = 4; // FF D8 ... FF D9

function isScreenSide(v) {
  return Number.isInteger(v) && v >= 1 && v <= MAX_SCREEN_SIDE;
}

// `bytes`: a Uint8Array (a Node Buffer is one) or an ArrayBuffer.
// Returns { tiles: [{ x, y, w, h, jpeg }] } with `jpeg` a view into
// `bytes`, or { error } with a short English reason.
export function readScreenUpdate(bytes, screenW, screenH) {
  const u8 = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (!isScreenSide(screenW) || !isScreenSide(screenH)) return { error: 'screen size' };
  const view = new DataView(u8.buffer, u8.byteOffset, u8.byteLength);
  const size = u8.byteLength;
  if (size < 3) return { error: 'short' };
  if (u8[0] !== UPDATE_KIND) return { error: 'kind' };
  const n = view.getUint16(1);
  const tiles = [];
  let off = 3;
  for (let i = 0; i < n; i++) {
    if (off + 12 > size) return { error: 'truncated tile header' };
    const x = view.getUint16(off);
    const y = view.getUint16(off + 2);
    const w = view.getUint16(off + 4);
    const h = view.getUint16(off + 6);
    const len = view.getUint32(off + 8);
    off += 12;
    if (w === 0 || h === 0 || h > MAX_TILE_ROWS) return { error: 'tile size' };
    if (x + w > screenW || y + h > screenH) return { error: 'tile outside screen' };
    if (len < MIN_JPEG || len > size - off) return { error: 'tile length' };
    const end = off + len;
    if (u8[off] !== 0xff || u8[off + 1] !== 0xd8 || u8[end - 2] !== 0xff || u8[end - 1] !== 0xd9) {
      return { error: 'not a JPEG' };
    }
    tiles.push({ x, y, w, h, jpeg: u8.subarray(off, end) });
    off = end;
  }
  return off === size ? { tiles } : { error: 'trailing bytes' };
}
