#pragma once
// Which chroma subsampling a tile needs, read from its own pixels at about
// memory speed (AVX2 or SSE2 where there is one, chroma_scan.h):
//   - grey: every pixel has red, green and blue within 2 of each other; a
//     one-component JPEG then decodes to the same picture as one with colour
//     (the colour components would quantise to nothing) and costs less.
//     The stream learns this while it copies the changed pixels into its
//     previous frame (copyRowTellingGrey), which reads them anyway;
//   - 4:4:4: enough 2 x 2 blocks (colourEdgesFor444) hold a sharp change of
//     colour (coloured or sub-pixel-rendered text, coloured lines), which
//     4:2:0 would smear. Blocks are looked at in one row of blocks in every
//     kEdgeRowStep rows, alternately on the grid 4:2:0 averages (from the
//     tile's top left corner) and on the grid one pixel down and right, as
//     decoders interpolate colour across neighbouring blocks too; a lone
//     last row or column pairs with itself. No run of more than 5 rows goes
//     unseen, less than text or a line worth full colour, and a photo tile,
//     which has to be read to the end, costs a sixth;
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
// A 2 x 2 block holds a colour edge when blue minus green or green minus
// red, each halved and rounded down, spans more than this within the block
// (about 48 in whole differences; halves fit a byte, so the scan compares
// 16 or 32 at once).
inline constexpr int kColourEdgeSpan = 24;
// How many colour-edge blocks make a tile 4:4:4: one in every
// kBlocksPerColourEdge blocks looked at (a coloured word in a screen-wide
// band), but at least kMinColourEdges (a coloured stroke in a small tile)
// and at most kMaxColourEdges.
inline constexpr std::int64_t kBlocksPerColourEdge = 4096;
inline constexpr std::int64_t kMinColourEdges = 1;
inline constexpr std::int64_t kMaxColourEdges = 16;
// One row of blocks is looked at in every this many rows.
inline constexpr std::int64_t kEdgeRowStep = 6;
// What a caller passes when no pass over the tile has found its first
// colour row yet.
inline constexpr std::int64_t kColourRowUnknown = -1;

// The colour-edge blocks that make a tile of w x h pixels 4:4:4.
std::int64_t colourEdgesFor444(std::int64_t w, std::int64_t h);

// The choice for rectangle `r` of `frame`; `r` must lie inside a valid frame.
// `first_colour_row`, when known, is the first row of `r` (from 0) with a
// pixel that is not grey, or r.h when there is none.
TileChroma chooseChroma(const core::Frame& frame, const Rect& r,
                        std::int64_t first_colour_row = kColourRowUnknown);

// Copies `w` pixels (4 bytes each) from `src` to `dst` and tells whether all
// of them are grey, at the speed of the copy alone.
bool copyRowTellingGrey(std::uint8_t* dst, const std::uint8_t* src, std::int64_t w);

}  // namespace tiles
