#include "capture/cursor_marker.h"

namespace capture {
namespace {

void SetPixel(std::span<std::uint8_t> pix, std::int64_t w, std::int64_t h, std::int64_t x, std::int64_t y,
              std::uint8_t value) {
  if (x < 0 || x >= w || y < 0 || y >= h) return;
  const auto at = static_cast<std::size_t>((y * w + x) * 4);
  if (at + 3 > pix.size()) return;
  pix[at] = value;
  pix[at + 1] = value;
  pix[at + 2] = value;
}

std::int32_t Wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }

}  // namespace

void DrawCursorMarker(std::span<std::uint8_t> pix, std::int64_t w, std::int64_t h, std::int64_t x,
                      std::int64_t y) {
  constexpr std::uint8_t kBlack = 0;
  constexpr std::uint8_t kWhite = 255;
  // The order matters: the later black edges overwrite parts of the white arms.
  for (std::int64_t i = -10; i <= 10; ++i) {
    SetPixel(pix, w, h, x + i, y - 1, kBlack);
    SetPixel(pix, w, h, x + i, y + 1, kBlack);
    SetPixel(pix, w, h, x + i, y, kWhite);
    SetPixel(pix, w, h, x - 1, y + i, kBlack);
    SetPixel(pix, w, h, x + 1, y + i, kBlack);
    SetPixel(pix, w, h, x, y + i, kWhite);
  }
}

CursorOrigin CursorDrawOrigin(std::int32_t pointer_x, std::int32_t pointer_y, std::int32_t frame_x,
                              std::int32_t frame_y, std::uint32_t hotspot_x, std::uint32_t hotspot_y) {
  const auto ux = static_cast<std::uint32_t>(pointer_x) - static_cast<std::uint32_t>(frame_x) - hotspot_x;
  const auto uy = static_cast<std::uint32_t>(pointer_y) - static_cast<std::uint32_t>(frame_y) - hotspot_y;
  return {Wrap(ux), Wrap(uy)};
}

}  // namespace capture
