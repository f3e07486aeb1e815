#pragma once
// Which chroma subsampling a tile needs, read from its own pixels at about
// memory speed (SSE2 where there is one):
//   - grey: every pixel has red, green and blue within 2 of each other; a
//     one-component JPEG then decodes to the same picture as one with colour
//     (the colour components would quantise to nothing) and costs less;
//   - 4:4:4: at least kMinColourEdges 2 x 2 blocks hold a sharp change of
//     colour (coloured or sub-pixel-rendered text, coloured lines), which
//     4:2:0 would smear. The blocks lie on the grid 4:2:0 averages (from the
//     tile's top left corner) and on the grid one pixel down and right, as
//     decoders interpolate colour across neighbouring blocks too; a lone
//     last row or column pairs with itself;
//   - 4:2:0 otherwise (smooth or photo-like colour, where half-resolution
//     colour is not visible).
// Pure functions; thread-safe.

#include <cstdint>

#include "records/frame.h"
#include "tiles/rect.h"

namespace tiles {

enum class TileChroma {
  kGrey,  // one component: luminance only
  k420,   // colour at half resolution both ways
  k444,   // colour at full resolution
};

// Largest difference between red, green and blue that still counts as grey.
inline constexpr int kGreyTolerance = 2;
// A 2 x 2 block holds a colour edge when red minus green or blue minus green
// spans more than this within the block.
inline constexpr int kColourEdgeSpan = 48;
// This many colour-edge blocks make a tile 4:4:4: a single coloured word.
inline constexpr int kMinColourEdges = 16;

// The choice for rectangle `r` of `frame`; `r` must lie inside a valid frame.
TileChroma chooseChroma(const core::Frame& frame, const Rect& r);

}  // namespace tiles
