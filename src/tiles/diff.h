#pragma once
// Change detection: which 64 x 64 cells of a frame differ from the previous
// frame, as non-overlapping rectangles. Pure functions; thread-safe.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "records/frame.h"
#include "tiles/rect.h"

namespace tiles {

// The bytes of the last frame sent, or none.
using PreviousBytes = std::optional<std::span<const std::uint8_t>>;

// The changed area of `frame` against `previous`, cleared into `out` (its
// capacity is reused, so a steady stream allocates nothing here).
//
// Without a previous frame, with one of a different length, or for a frame
// whose Pix does not hold W * H * 4 bytes, the result is the whole frame.
// Otherwise a cell has changed when any byte of it differs (the unused fourth
// byte included). Each cell row's runs of adjacent changed cells extend the
// rectangle of an identical run (same x and width) in the cell row directly
// above, or else start a new one; rectangles are listed in the order they
// were started.
void diff(PreviousBytes previous, const core::Frame& frame, std::vector<Rect>& out);

// As above, into a fresh list.
std::vector<Rect> diff(PreviousBytes previous, const core::Frame& frame);

}  // namespace tiles
