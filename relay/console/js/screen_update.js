// Reads a binary screen update (all integers big-endian):
//   u8 kind = 1, u16 N, then N records of
//   u16 x, u16 y, u16 w, u16 h, u32 L, L bytes of JPEG.
// Throws on anything that does not fit the announced screen.

export function parseScreenUpdate(buffer, screenW, screenH) {
  const view = new DataView(buffer);
  if (view.byteLength < 3 || view.getUint8(0) !== 1) throw new Error('kein Bild-Update');
  const n = view.getUint16(1);
  const tiles = [];
  let off = 3;
  for (let i = 0; i < n; i++) {
    if (off + 12 > view.byteLength) throw new Error('Kachelkopf abgeschnitten');
    const x = view.getUint16(off);
    const y = view.getUint16(off + 2);
    const w = view.getUint16(off + 4);
    const h = view.getUint16(off + 6);
    const len = view.getUint32(off + 8);
    off += 12;
    if (w === 0 || h === 0 || x + w > screenW || y + h > screenH) throw new Error('Kachel außerhalb des Bildschirms');
    if (off + len > view.byteLength) throw new Error('Kacheldaten abgeschnitten');
    tiles.push({ x, y, w, h, jpeg: new Uint8Array(buffer, off, len) });
    off += len;
  }
  if (off !== view.byteLength) throw new Error('überzählige Bytes');
  return tiles;
}
