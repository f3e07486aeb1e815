// Reads an X window dump (xwd -root) of a TrueColor display into RGBA.
import { execFile } from 'node:child_process';

export function parseXwd(buf) {
  const u32 = (i) => buf.readUInt32BE(i * 4);
  const headerSize = u32(0);
  if (u32(1) !== 7 || u32(2) !== 2) throw new Error('xwd: not a version 7 ZPixmap dump');
  const width = u32(4);
  const height = u32(5);
  const msbFirst = u32(7) === 1;
  const bpp = u32(11);
  const bytesPerLine = u32(12);
  const masks = [u32(14), u32(15), u32(16)];
  const ncolors = u32(19);
  if (bpp !== 32 && bpp !== 24) throw new Error(`xwd: ${bpp} bits per pixel not handled`);
  const shifts = masks.map((m) => {
    let s = 0;
    while (m && !(m & 1)) {
      m >>>= 1;
      s++;
    }
    return s;
  });
  const data = headerSize + ncolors * 12;
  const rgba = Buffer.alloc(width * height * 4);
  const step = bpp / 8;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const o = data + y * bytesPerLine + x * step;
      let px;
      if (step === 4) px = msbFirst ? buf.readUInt32BE(o) : buf.readUInt32LE(o);
      else px = msbFirst ? (buf[o] << 16) | (buf[o + 1] << 8) | buf[o + 2] : (buf[o + 2] << 16) | (buf[o + 1] << 8) | buf[o];
      const d = (y * width + x) * 4;
      for (let c = 0; c < 3; c++) rgba[d + c] = ((px & masks[c]) >>> shifts[c]) & 0xff;
      rgba[d + 3] = 255;
    }
  }
  return { width, height, rgba };
}

function grabOnce(display) {
  return new Promise((resolve, reject) => {
    execFile('/usr/bin/xwd', ['-root', '-silent', '-display', display], { encoding: 'buffer', maxBuffer: 64 << 20 },
      (err, stdout) => {
        if (err) reject(err);
        else {
          try {
            resolve(parseXwd(stdout));
          } catch (e) {
            reject(e);
          }
        }
      });
  });
}

// xwd walks the window tree; a window that vanishes meanwhile (a tooltip,
// an input-method window) fails that dump, so it is taken again.
export async function grabDisplay(display = process.env.DISPLAY) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await grabOnce(display);
    } catch (err) {
      if (attempt >= 5) throw err;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}

// Compares a region of two RGBA images of the same width: the mean
// absolute difference per channel, and the share of pixels where some
// channel differs by more than `far`.
export function compare(a, b, width, region, far = 64) {
  const { x, y, w, h } = region;
  let sum = 0;
  let farCount = 0;
  for (let j = y; j < y + h; j++) {
    for (let i = x; i < x + w; i++) {
      const o = (j * width + i) * 4;
      let worst = 0;
      for (let c = 0; c < 3; c++) {
        const d = Math.abs(a[o + c] - b[o + c]);
        sum += d;
        if (d > worst) worst = d;
      }
      if (worst > far) farCount++;
    }
  }
  const n = w * h;
  return { mean: sum / (n * 3), farShare: farCount / n, farCount };
}

// The horizontal extent of the pixels that differ by more than `far`.
export function changedSpan(a, b, width, region, far = 64) {
  const { x, y, w, h } = region;
  let left = Infinity;
  let right = -Infinity;
  for (let j = y; j < y + h; j++) {
    for (let i = x; i < x + w; i++) {
      const o = (j * width + i) * 4;
      if (Math.abs(a[o] - b[o]) > far || Math.abs(a[o + 1] - b[o + 1]) > far || Math.abs(a[o + 2] - b[o + 2]) > far) {
        if (i < left) left = i;
        if (i > right) right = i;
      }
    }
  }
  return right >= left ? right - left + 1 : 0;
}

// Writes the display as an X window dump (view with any image tool).
export function saveDisplay(file, display = process.env.DISPLAY) {
  return new Promise((resolve) => {
    execFile('/usr/bin/xwd', ['-root', '-silent', '-display', display, '-out', file], () => resolve());
  });
}
