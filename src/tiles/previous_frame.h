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
  void copyFrom(const core::Frame& frame, std::span<const Rect> changed);

 private:
  std::vector<std::uint8_t> bytes_;
  bool has_ = false;
};

}  // namespace tiles
