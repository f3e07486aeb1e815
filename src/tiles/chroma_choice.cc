/*
 * Decides a tile's chroma subsampling from its pixels, using the scan functions chromaScan picks.
 * chooseChroma finds the first row that is not grey unless the caller already knows it, and
 * returns grey when there is none. Otherwise it sums colour-edge blocks over sampled row pairs,
 * returns 4:4:4 as soon as the sum reaches colourEdgesFor444's threshold, and returns 4:2:0 if the
 * tile ends first.
 */
#include "tiles/chroma_choice.h"

#include <algorithm>
#include <cstddef>

#include "tiles/chroma_scan.h"

namespace tiles {

std::int64_t colourEdgesFor444(std::int64_t w, std::int64_t h) {
  // Each row of blocks looked at holds about w / 2 blocks.
  const std::int64_t looked_at = w / 2 * ((h + kEdgeRowStep - 1) / kEdgeRowStep);
  // For example, 1920 x 1080 gives 960 * 180 = 172800 blocks; 172800 / 4096 = 42, which clamps to
  // 16. A 64 x 64 tile gives 32 * 11 = 352 blocks, which divides to 0 and clamps to 1.
  return std::clamp(looked_at / kBlocksPerColourEdge, kMinColourEdges, kMaxColourEdges);
}

TileChroma chooseChroma(const core::Frame& frame, const Rect& r, std::int64_t first_colour_row) {
  const ChromaScan& scan = chromaScan();
  const std::size_t stride = static_cast<std::size_t>(frame.W) * 4;
  const std::uint8_t* top_left =
      frame.Pix.data() + static_cast<std::size_t>(r.y) * stride + static_cast<std::size_t>(r.x) * 4;
  // Rows past the bottom clamp to the last row, so a lone last row pairs with itself.
  auto row = [&](std::int64_t y) { return top_left + static_cast<std::size_t>(std::min(y, r.h - 1)) * stride; };

  // kColourRowUnknown and any out-of-range value both fall into this scan.
  if (first_colour_row < 0 || first_colour_row > r.h) {
    first_colour_row = 0;
    while (first_colour_row < r.h && scan.greyRow(row(first_colour_row), r.w)) ++first_colour_row;
  }
  if (first_colour_row == r.h) return TileChroma::kGrey;

  const std::int64_t enough = colourEdgesFor444(r.w, r.h);
  std::int64_t edges = 0;
  bool shifted = false;  // on the grid one pixel down and right
  for (std::int64_t y = 0; y < r.h; y += kEdgeRowStep, shifted = !shifted) {
    if (y + 2 < first_colour_row) continue;  // grey rows hold no colour edge
    if (!shifted) {
      edges += scan.colourEdges(row(y), row(y + 1), r.w);
    } else if (y + 1 < r.h && r.w > 1) {
      edges += scan.colourEdges(row(y + 1) + 4, row(y + 2) + 4, r.w - 1);
    }
    // Stops at the threshold, so a colourful tile is not scanned to its end.
    if (edges >= enough) return TileChroma::k444;
  }
  return TileChroma::k420;
}

bool copyRowTellingGrey(std::uint8_t* dst, const std::uint8_t* src, std::int64_t w) {
  return chromaScan().copyGreyRow(dst, src, w);
}

}  // namespace tiles
