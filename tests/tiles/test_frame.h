#pragma once
// Frames for the tile tests: owned pixels with a core::Frame view, painted
// deterministically, and a JPEG decoder to check encoded tiles.

#include <turbojpeg.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "records/frame.h"
#include "tiles/rect.h"

namespace tiles::testing {

struct TestFrame {
  std::int64_t W = 0;
  std::int64_t H = 0;
  std::vector<std::uint8_t> pix;

  TestFrame(std::int64_t w, std::int64_t h) : W(w), H(h), pix(static_cast<std::size_t>(w * h * 4)) {}
  core::Frame view() const { return {W, H, pix}; }
  std::uint8_t* at(std::int64_t x, std::int64_t y) { return &pix[static_cast<std::size_t>((y * W + x) * 4)]; }
  const std::uint8_t* at(std::int64_t x, std::int64_t y) const {
    return &pix[static_cast<std::size_t>((y * W + x) * 4)];
  }
};

// Smooth colour ramps with a few hard-edged bars: JPEG keeps it close.
inline TestFrame paintedFrame(std::int64_t w, std::int64_t h) {
  TestFrame f(w, h);
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      std::uint8_t* p = f.at(x, y);
      const bool bar = (x / 40) % 3 == 0 && (y / 30) % 2 == 0;
      p[0] = static_cast<std::uint8_t>(bar ? 200 : (x * 255) / (w > 1 ? w - 1 : 1));
      p[1] = static_cast<std::uint8_t>(bar ? 60 : (y * 255) / (h > 1 ? h - 1 : 1));
      const std::int64_t ramp = ((x + y) * 3) % 510;  // up and down, no jumps
      p[2] = static_cast<std::uint8_t>(bar ? 30 : ramp > 255 ? 510 - ramp : ramp);
      p[3] = 0;
    }
  }
  return f;
}

struct Decoded {
  int w = 0;
  int h = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes a pixel: red, green, blue
};

// Decodes a complete JPEG file; false when it is not one.
inline bool decodeJpeg(const std::uint8_t* data, std::size_t size, Decoded& out) {
  struct Closer {
    void operator()(void* h) const { tjDestroy(h); }
  };
  std::unique_ptr<void, Closer> tj(tjInitDecompress());
  if (!tj) return false;
  int subsamp = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(tj.get(), data, static_cast<unsigned long>(size), &out.w, &out.h, &subsamp,
                          &colorspace) != 0) {
    return false;
  }
  out.rgb.resize(static_cast<std::size_t>(out.w) * static_cast<std::size_t>(out.h) * 3);
  return tjDecompress2(tj.get(), data, static_cast<unsigned long>(size), out.rgb.data(), out.w, 0, out.h, TJPF_RGB,
                       0) == 0;
}

// Largest and mean absolute difference between a decoded tile and the
// rectangle of the frame it came from.
struct PixelError {
  int max = 0;
  double mean = 0;
};

inline PixelError compareTile(const TestFrame& f, const Rect& r, const Decoded& d) {
  PixelError e;
  double sum = 0;
  for (std::int64_t y = 0; y < r.h; ++y) {
    for (std::int64_t x = 0; x < r.w; ++x) {
      const std::uint8_t* src = f.at(r.x + x, r.y + y);
      const std::uint8_t* got = &d.rgb[static_cast<std::size_t>((y * r.w + x) * 3)];
      const int diffs[3] = {got[0] - src[2], got[1] - src[1], got[2] - src[0]};
      for (int v : diffs) {
        v = v < 0 ? -v : v;
        e.max = v > e.max ? v : e.max;
        sum += v;
      }
    }
  }
  e.mean = sum / static_cast<double>(r.w * r.h * 3);
  return e;
}

}  // namespace tiles::testing
