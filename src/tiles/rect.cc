#include "tiles/rect.h"

namespace tiles {

bool validFrame(const core::Frame& frame) {
  if (frame.W < 0 || frame.H < 0) return false;
  const std::uint64_t size = frame.Pix.size();
  if (size % 4 != 0) return false;
  const std::uint64_t pixels = size / 4;
  const auto w = static_cast<std::uint64_t>(frame.W);
  const auto h = static_cast<std::uint64_t>(frame.H);
  if (w == 0 || h == 0) return pixels == 0;
  // Division instead of a product, so huge W and H cannot overflow.
  return pixels % w == 0 && pixels / w == h;
}

bool insideFrame(const core::Frame& frame, const Rect& r) {
  return r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.w <= frame.W - r.x && r.h <= frame.H - r.y;
}

}  // namespace tiles
