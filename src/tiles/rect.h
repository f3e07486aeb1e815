#pragma once
// A rectangle of the screen in pixels, and the fixed grid and tile sizes that
// change detection and encoding agree on.

#include <cstdint>

#include "records/frame.h"

namespace tiles {

struct Rect {
  std::int64_t x = 0;  // left edge
  std::int64_t y = 0;  // top edge
  std::int64_t w = 0;
  std::int64_t h = 0;

  bool operator==(const Rect&) const = default;
};

// Change detection compares the screen in cells of this many pixels square.
inline constexpr std::int64_t kCellSize = 64;
// One JPEG tile holds at most this many rows of a rectangle.
inline constexpr std::int64_t kMaxTileRows = 256;

// True when W and H are not negative and Pix holds exactly W * H * 4 bytes.
bool validFrame(const core::Frame& frame);

// True when `r` is non-empty and lies inside `frame` (which must be valid).
bool insideFrame(const core::Frame& frame, const Rect& r);

}  // namespace tiles
