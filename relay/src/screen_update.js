// Checks the layout of a binary screen update before it reaches a console:
//   u8 kind = 1, u16 N, then N records of
//   u16 x, u16 y, u16 w, u16 h, u32 L, L bytes of JPEG (big-endian).
// Every tile must lie inside the announced screen and carry a JPEG start
// marker; the records must fill the message exactly.

export const UPDATE_KIND = 1;
export const MAX_TILE_ROWS = 256;

// Returns null when the update is sound, otherwise a short reason.
export function checkScreenUpdate(buf, screenW, screenH) {
  if (buf.length < 3) return 'short';
  if (buf[0] !== UPDATE_KIND) return 'kind';
  const n = buf.readUInt16BE(1);
  let off = 3;
  for (let i = 0; i < n; i++) {
    if (off + 12 > buf.length) return 'truncated tile header';
    const x = buf.readUInt16BE(off);
    const y = buf.readUInt16BE(off + 2);
    const w = buf.readUInt16BE(off + 4);
    const h = buf.readUInt16BE(off + 6);
    const len = buf.readUInt32BE(off + 8);
    off += 12;
    if (w === 0 || h === 0 || h > MAX_TILE_ROWS) return 'tile size';
    if (x + w > screenW || y + h > screenH) return 'tile outside screen';
    if (len < 4 || off + len > buf.length) return 'tile length';
    if (buf[off] !== 0xff || buf[off + 1] !== 0xd8) return 'not a JPEG';
    off += len;
  }
  return off === buf.length ? null : 'trailing bytes';
}
