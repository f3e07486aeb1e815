import assert from 'node:assert/strict';
import { test } from 'node:test';
import { readScreenUpdate } from '../console/js/screen_update.js';
import { checkScreenUpdate } from '../src/screen_update.js';
import { screenUpdate } from './helpers.js';

// Baseline JPEG headers as the device's encoder writes them: colour
// (three components) and grey (one); the readers look only at the markers.
const sof0 = (components) => [0xff, 0xc0, 0, 8 + 3 * components, 8, 0, 64, 0, 64, components,
  ...Array.from({ length: components }, (_, i) => [i + 1, 0x11, 0])].flat();
const COLOUR = Buffer.from([0xff, 0xd8, 0xff, 0xdb, 0, 3, 0, ...sof0(3), 0xff, 0xda, 0, 2, 7, 0xff, 0xd9]);
const GREY = Buffer.from([0xff, 0xd8, 0xff, 0xdb, 0, 3, 0, ...sof0(1), 0xff, 0xda, 0, 2, 7, 0xff, 0xd9]);

const ok = screenUpdate([[0, 0, 64, 64]]);
const patched = (buf, offset, byte) => {
  const b = Buffer.from(buf);
  b[offset] = byte;
  return b;
};

// [what, update, screen width, screen height, tiles as [x, y, w, h] or the reason]
const CASES = [
  ['one tile filling the screen', ok, 64, 64, [[0, 0, 64, 64]]],
  ['no tiles', Buffer.from([1, 0, 0]), 64, 64, []],
  ['colour and grey JPEGs side by side', Buffer.concat([Buffer.from([1, 0, 2]), screenUpdate([[0, 0, 32, 64]], COLOUR).subarray(3),
    screenUpdate([[32, 0, 32, 64]], GREY).subarray(3)]), 64, 64, [[0, 0, 32, 64], [32, 0, 32, 64]]],
  ['a grey tile', screenUpdate([[32, 0, 32, 64]], GREY), 64, 64, [[32, 0, 32, 64]]],
  ['two tiles, 256 rows each', screenUpdate([[0, 0, 1280, 256], [0, 256, 1280, 256]]), 1280, 800, [[0, 0, 1280, 256], [0, 256, 1280, 256]]],
  ['largest screen', screenUpdate([[16383, 16128, 1, 256]]), 16384, 16384, [[16383, 16128, 1, 256]]],
  ['too short', Buffer.from([1, 0]), 64, 64, 'short'],
  ['empty', Buffer.alloc(0), 64, 64, 'short'],
  ['another kind', Buffer.from([2, 0, 0]), 64, 64, 'kind'],
  ['a byte too many', Buffer.concat([ok, Buffer.from([0])]), 64, 64, 'trailing bytes'],
  ['a byte too few', ok.subarray(0, ok.length - 1), 64, 64, 'tile length'],
  ['second header cut off', screenUpdate([[0, 0, 64, 64], [0, 0, 1, 1]]).subarray(0, ok.length + 5), 64, 64, 'truncated tile header'],
  ['more tiles announced than sent', patched(ok, 2, 2), 64, 64, 'truncated tile header'],
  ['zero width', screenUpdate([[0, 0, 0, 64]]), 64, 64, 'tile size'],
  ['zero height', screenUpdate([[0, 0, 64, 0]]), 64, 64, 'tile size'],
  ['257 rows', screenUpdate([[0, 0, 64, 257]]), 64, 300, 'tile size'],
  ['one pixel to the right', screenUpdate([[1, 0, 64, 64]]), 64, 64, 'tile outside screen'],
  ['one pixel below', screenUpdate([[0, 1, 64, 64]]), 64, 64, 'tile outside screen'],
  ['far outside a large screen', screenUpdate([[60000, 60000, 64, 64]]), 1280, 800, 'tile outside screen'],
  ['screen wider than 16384', screenUpdate([[60000, 0, 64, 64]]), 65535, 800, 'screen size'],
  ['screen of zero rows', ok, 64, 0, 'screen size'],
  ['screen size not a number', ok, '64', 64, 'screen size'],
  ['length beyond the message', patched(ok, 14, 200), 64, 64, 'tile length'],
  ['length 4 GiB', Buffer.concat([ok.subarray(0, 11), Buffer.from([0xff, 0xff, 0xff, 0xff]), ok.subarray(15)]), 64, 64, 'tile length'],
  ['length below a JPEG', Buffer.concat([ok.subarray(0, 11), Buffer.from([0, 0, 0, 3]), Buffer.from([0xff, 0xd8, 0xff])]), 64, 64, 'tile length'],
  ['no start marker', patched(ok, 16, 0xd9), 64, 64, 'not a JPEG'],
  ['no end marker', patched(ok, ok.length - 1, 0xd8), 64, 64, 'not a JPEG'],
];

test('the screen-update reader, as a table', () => {
  for (const [what, buf, w, h, want] of CASES) {
    const r = readScreenUpdate(buf, w, h);
    if (typeof want === 'string') {
      assert.deepEqual(r, { error: want }, what);
    } else {
      assert.equal(r.error, undefined, `${what}: ${r.error}`);
      assert.deepEqual(r.tiles.map(({ x, y, w: tw, h: th }) => [x, y, tw, th]), want, what);
      for (const tile of r.tiles) assert.deepEqual([...tile.jpeg.subarray(0, 2), ...tile.jpeg.subarray(-2)], [0xff, 0xd8, 0xff, 0xd9], what);
    }
    // The relay and the browser take the same reader: the relay's answer
    // and the reading of an ArrayBuffer (as the browser gets it) agree.
    assert.equal(checkScreenUpdate(buf, w, h), r.error ?? null, what);
    const ab = buf.buffer.slice(buf.byteOffset, buf.byteOffset + buf.length);
    assert.deepEqual(readScreenUpdate(ab, w, h).error, r.error, `${what} (ArrayBuffer)`);
  }
});

test('tiles are views of the JPEG bytes, not copies', () => {
  const buf = screenUpdate([[0, 0, 8, 8]], GREY);
  const [tile] = readScreenUpdate(buf, 8, 8).tiles;
  assert.equal(tile.jpeg.buffer, buf.buffer);
  assert.deepEqual(Buffer.from(tile.jpeg), GREY);
});
