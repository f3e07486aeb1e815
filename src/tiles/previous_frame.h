#pragma once
// The byte copy of the last frame from which a screen update was sent. Owned
// by one stream task; not thread-safe. The buffer is kept across cycles (and
// across reset) and replaced only when the frame's length changes.

#include <cstdint>
#include <span>
#include <vector>

#include "records/frame.h"
#include "tiles/diff.h"
#include "tiles/rect.h"

namespace tiles {

class PreviousFrame {
 public:
  // The kept bytes, or none after construction and reset.
  PreviousBytes bytes() const;
  bool has() const { return has_; }

  // Forgets the copy, so the next diff reports the whole frame.
  void reset() { has_ = false; }

  // Makes the copy equal to frame.Pix. `changed` must be the result of diff
  // against bytes() for this frame: when a copy of the same length is kept,
  // only those rectangles are copied, because every byte outside them is
  // already equal. Otherwise the whole frame is copied.
  //
  // With `first_colour_rows`, the copy also notes for each tile of `changed`
  // (in cutTiles order) its first row with a pixel that is not grey, or its
  // height when there is none: the grey test of the chroma choice, in a pass
  // that reads those pixels anyway. Left empty when the whole frame is
  // copied in one piece (no copy of the same length was kept and `changed`
  // is not the whole frame, or a rectangle lies outside the frame).
  void copyFrom(const core::Frame& frame, std::span<const Rect> changed,
                std::vector<std::int64_t>* first_colour_rows = nullptr);

 private:
  std::vector<std::uint8_t> bytes_;
  bool has_ = false;
};

}  // namespace tiles
