#pragma once
// Which chroma subsampling a tile needs, read from its own pixels at about
// memory speed (SSE2 where there is one):
//   - grey: every pixel has red, green and blue within 2 of each other; a
//     one-component JPEG then decodes to the same picture as one with colour
//     (the colour components would quantise to nothing) and costs less;
//   - 4:4:4: enough 2 x 2 blocks (colourEdgesFor444) hold a sharp change of
//     colour (coloured or sub-pixel-rendered text, coloured lines), which
//     4:2:0 would smear. The blocks lie on the grid 4:2:0 averages (from the
//     tile's top left corner) and on the grid one pixel down and right, as
//     decoders interpolate colour across neighbouring blocks too; a lone
//     last row or column pairs with itself. Only the blocks on rows y to
//     y + 2 for y a multiple of kEdgeRowStep are looked at: text and lines
//     worth full colour are taller, and a photo tile, which has to be read
//     to the end, costs an eighth;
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
// How many colour-edge blocks make a tile 4:4:4: one in every
// kBlocksPerColourEdge blocks looked at (a coloured word in a screen-wide
// band), but at least kMinColourEdges (a coloured line across a small tile)
// and at most kMaxColourEdges.
inline constexpr std::int64_t kBlocksPerColourEdge = 4096;
inline constexpr std::int64_t kMinColourEdges = 2;
inline constexpr std::int64_t kMaxColourEdges = 16;
// Colour edges are looked for in three rows of this many.
inline constexpr std::int64_t kEdgeRowStep = 8;

// The colour-edge blocks that make a tile of w x h pixels 4:4:4.
std::int64_t colourEdgesFor444(std::int64_t w, std::int64_t h);

// The choice for rectangle `r` of `frame`; `r` must lie inside a valid frame.
TileChroma chooseChroma(const core::Frame& frame, const Rect& r);

}  // namespace tiles
