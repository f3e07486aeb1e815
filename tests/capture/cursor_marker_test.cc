#include "capture/cursor_marker.h"

#include <gtest/gtest.h>

#include <vector>

namespace capture {
namespace {

constexpr std::uint8_t kBackground = 0x40;
constexpr std::uint8_t kFourth = 0x7F;

struct Image {
  Image(std::int64_t width, std::int64_t height)
      : w(width), h(height), pix(static_cast<std::size_t>(width * height * 4), kBackground) {
    for (std::size_t i = 3; i < pix.size(); i += 4) pix[i] = kFourth;
  }
  // Blue byte of (x, y); the marker writes all three colours alike.
  std::uint8_t At(std::int64_t x, std::int64_t y) const { return pix[static_cast<std::size_t>((y * w + x) * 4)]; }
  std::int64_t w, h;
  std::vector<std::uint8_t> pix;
};

TEST(CursorMarkerTest, CrossShapeAndDrawingOrder) {
  Image img(64, 48);
  DrawCursorMarker(img.pix, img.w, img.h, 30, 20);
  struct Case {
    int dx, dy;
    std::uint8_t want;
  };
  const Case cases[] = {
      {0, 0, 255},  {1, 0, 255},  {0, 1, 255},  {-1, 0, 0},  {0, -1, 0},  // centre; the two black neighbours
      {10, 0, 255}, {-10, 0, 255}, {0, 10, 255}, {0, -10, 255},           // arm ends
      {10, -1, 0},  {10, 1, 0},    {-1, 10, 0},  {1, -10, 0},             // edges
      {11, 0, kBackground}, {0, -11, kBackground}, {2, 2, kBackground}, {11, 1, kBackground},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(img.At(30 + c.dx, 20 + c.dy), c.want) << c.dx << "," << c.dy;
  }
  int white = 0, black = 0;
  for (std::int64_t y = 0; y < img.h; ++y) {
    for (std::int64_t x = 0; x < img.w; ++x) {
      white += img.At(x, y) == 255;
      black += img.At(x, y) == 0;
    }
  }
  EXPECT_EQ(white, 39);
  EXPECT_EQ(black, 78);
  for (std::size_t i = 3; i < img.pix.size(); i += 4) ASSERT_EQ(img.pix[i], kFourth) << "fourth byte changed";
}

TEST(CursorMarkerTest, CornersAndOutsidePositionsClip) {
  struct Case {
    std::int64_t x, y;
  };
  for (const Case& c : {Case{0, 0}, Case{19, 14}, Case{-5, 3}, Case{25, 20}, Case{-100, -100}}) {
    Image img(20, 15);
    DrawCursorMarker(img.pix, img.w, img.h, c.x, c.y);  // must stay inside the buffer
    if (c.x == 0 && c.y == 0) {
      EXPECT_EQ(img.At(0, 0), 255);
      EXPECT_EQ(img.At(10, 0), 255);
      EXPECT_EQ(img.At(0, 10), 255);
      EXPECT_EQ(img.At(11, 0), kBackground);
      EXPECT_EQ(img.At(1, 1), 0);
    }
    if (c.x == -100) {
      for (std::size_t i = 0; i < img.pix.size(); ++i) ASSERT_EQ(img.pix[i], i % 4 == 3 ? kFourth : kBackground);
    }
  }
}

TEST(CursorMarkerTest, ShortBufferIsNeverOverrun) {
  // Claims 8x8 but holds only the first 4 pixels: writes past them are dropped
  // (the address sanitizer would catch an overrun).
  std::vector<std::uint8_t> pix(4 * 4, kBackground);
  DrawCursorMarker(pix, 8, 8, 1, 1);
  EXPECT_EQ(pix[4], 0);  // (1, 0) is a black edge above the centre
}

TEST(CursorOriginTest, PointerLessFrameOriginAndHotspot) {
  struct Case {
    std::int32_t px, py, fx, fy;
    std::uint32_t hx, hy;
    std::int32_t want_x, want_y;
  };
  const Case cases[] = {
      {-1900, 10, -1920, 0, 0, 0, 20, 10},  // second monitor left of the primary
      {100, 100, 0, 0, 4, 8, 96, 92},       // I-beam: its hotspot lands on the pointer
      {0, 0, 0, 0, 0, 0, 0, 0},
      {5, 5, 0, 0, 10, 10, -5, -5},
      // Scaled monitors, all physical pixels: the 125 % monitor left of a
      // 150 % primary, and a pointer near the primary's far corner.
      {-1200, 675, -2400, 0, 0, 0, 1200, 675},
      {2550, 1430, 0, 0, 1, 1, 2549, 1429},
  };
  for (const Case& c : cases) {
    auto at = CursorDrawOrigin(c.px, c.py, c.fx, c.fy, c.hx, c.hy);
    EXPECT_EQ(at.x, c.want_x);
    EXPECT_EQ(at.y, c.want_y);
  }
}

}  // namespace
}  // namespace capture
