#include "tiles/previous_frame.h"

#include <algorithm>
#include <cstring>

namespace tiles {

PreviousBytes PreviousFrame::bytes() const {
  if (!has_) return std::nullopt;
  return std::span<const std::uint8_t>(bytes_);
}

void PreviousFrame::copyFrom(const core::Frame& frame, std::span<const Rect> changed) {
  const bool partial = has_ && bytes_.size() == frame.Pix.size() && validFrame(frame) &&
                       std::all_of(changed.begin(), changed.end(), [&](const Rect& r) { return insideFrame(frame, r); });
  if (!partial) {
    bytes_.assign(frame.Pix.begin(), frame.Pix.end());
    has_ = true;
    return;
  }
  const std::size_t pitch = static_cast<std::size_t>(frame.W) * 4;
  for (const Rect& r : changed) {
    const std::size_t len = static_cast<std::size_t>(r.w) * 4;
    std::size_t at = static_cast<std::size_t>(r.y) * pitch + static_cast<std::size_t>(r.x) * 4;
    if (r.x == 0 && r.w == frame.W) {
      std::memcpy(bytes_.data() + at, frame.Pix.data() + at, len * static_cast<std::size_t>(r.h));
      continue;
    }
    for (std::int64_t row = 0; row < r.h; ++row, at += pitch) {
      std::memcpy(bytes_.data() + at, frame.Pix.data() + at, len);
    }
  }
}

}  // namespace tiles
