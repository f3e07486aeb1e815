#include "tiles/previous_frame.h"

#include <algorithm>
#include <cstring>

#include "tiles/chroma_choice.h"

namespace tiles {
namespace {

// Copies rectangle `r` from `src` to `dst` (both frame-sized, `pitch` bytes
// a row) and appends, when asked, per tile of at most kMaxTileRows rows, its
// first row that is not grey. Rows past that are copied plainly.
void copyNotingColour(std::uint8_t* dst, const std::uint8_t* src, std::size_t pitch, const Rect& r,
                      std::vector<std::int64_t>* first_colour_rows) {
  const std::size_t len = static_cast<std::size_t>(r.w) * 4;
  std::size_t at = static_cast<std::size_t>(r.y) * pitch + static_cast<std::size_t>(r.x) * 4;
  if (!first_colour_rows && len == pitch) {
    std::memcpy(dst + at, src + at, len * static_cast<std::size_t>(r.h));
    return;
  }
  for (std::int64_t top = 0; top < r.h; top += kMaxTileRows) {
    const std::int64_t rows = std::min(kMaxTileRows, r.h - top);
    std::int64_t first_colour = rows;
    for (std::int64_t row = 0; row < rows; ++row, at += pitch) {
      if (!first_colour_rows || first_colour < rows) {
        std::memcpy(dst + at, src + at, len);
      } else if (!copyRowTellingGrey(dst + at, src + at, r.w)) {
        first_colour = row;
      }
    }
    if (first_colour_rows) first_colour_rows->push_back(first_colour);
  }
}

}  // namespace

PreviousBytes PreviousFrame::bytes() const {
  if (!has_) return std::nullopt;
  return std::span<const std::uint8_t>(bytes_);
}

void PreviousFrame::copyFrom(const core::Frame& frame, std::span<const Rect> changed,
                             std::vector<std::int64_t>* first_colour_rows) {
  if (first_colour_rows) first_colour_rows->clear();
  const bool rects_inside = validFrame(frame) && std::all_of(changed.begin(), changed.end(), [&](const Rect& r) {
                              return insideFrame(frame, r);
                            });
  const bool same_length = has_ && bytes_.size() == frame.Pix.size();
  // Without a copy of the same length, only a change of the whole frame can
  // be copied rectangle by rectangle.
  const bool whole_frame = changed.size() == 1 && changed[0] == Rect{0, 0, frame.W, frame.H};
  if (!rects_inside || (!same_length && !whole_frame)) {
    bytes_.assign(frame.Pix.begin(), frame.Pix.end());
    has_ = true;
    return;
  }
  bytes_.resize(frame.Pix.size());
  has_ = true;
  const std::size_t pitch = static_cast<std::size_t>(frame.W) * 4;
  for (const Rect& r : changed) copyNotingColour(bytes_.data(), frame.Pix.data(), pitch, r, first_colour_rows);
}

}  // namespace tiles
