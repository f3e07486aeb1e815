#include "tiles/chroma_choice.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tiles {
namespace {

bool greyPixel(const std::uint8_t* v) {
  return std::abs(v[0] - v[1]) <= kGreyTolerance && std::abs(v[1] - v[2]) <= kGreyTolerance;
}

// True when every one of the `w` pixels from `p` on is grey.
bool greyRow(const std::uint8_t* p, std::int64_t w) {
  std::int64_t x = 0;
#if defined(__SSE2__)
  // Byte by byte: blue-green and green-red of four pixels at once.
  const __m128i keep = _mm_set1_epi32(0x0000FFFF);
  const __m128i tolerance = _mm_set1_epi8(static_cast<char>(kGreyTolerance));
  __m128i worst = _mm_setzero_si128();
  for (; x + 4 <= w; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x * 4));
    const __m128i next = _mm_srli_epi32(v, 8);  // green, red, unused under blue, green, red
    const __m128i d = _mm_or_si128(_mm_subs_epu8(v, next), _mm_subs_epu8(next, v));
    worst = _mm_max_epu8(worst, _mm_and_si128(d, keep));
  }
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(worst, tolerance), _mm_setzero_si128())) != 0xFFFF) {
    return false;
  }
#endif
  for (; x < w; ++x) {
    if (!greyPixel(p + x * 4)) return false;
  }
  return true;
}

// Scalar: one 2 x 2 block with left corners p (upper row) and q (lower row),
// `n` pixels wide (a lone last column, n = 1, pairs with itself).
bool colourEdge(const std::uint8_t* p, const std::uint8_t* q, int n) {
  int lo_bg = 1000, hi_bg = -1000, lo_gr = 1000, hi_gr = -1000;
  for (const std::uint8_t* v : {p, q, p + 4 * (n - 1), q + 4 * (n - 1)}) {
    const int bg = v[0] - v[1];
    const int gr = v[1] - v[2];
    lo_bg = std::min(lo_bg, bg);
    hi_bg = std::max(hi_bg, bg);
    lo_gr = std::min(lo_gr, gr);
    hi_gr = std::max(hi_gr, gr);
  }
  return hi_bg - lo_bg > kColourEdgeSpan || hi_gr - lo_gr > kColourEdgeSpan;
}

#if defined(__SSE2__)
// Blue minus green and green minus red of two pixels, as 16-bit lanes 0, 1
// (first pixel) and 4, 5 (second); the other lanes are cleared.
inline __m128i chroma(__m128i pixels16) {
  const __m128i keep = _mm_set_epi16(0, 0, -1, -1, 0, 0, -1, -1);
  return _mm_and_si128(_mm_sub_epi16(pixels16, _mm_srli_si128(pixels16, 2)), keep);
}

// How many of the two 2 x 2 blocks at p (upper row) and q (lower row), four
// pixels wide, hold a colour edge.
inline int colourEdges(const std::uint8_t* p, const std::uint8_t* q) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  const __m128i a0 = chroma(_mm_unpacklo_epi8(a, zero));
  const __m128i a1 = chroma(_mm_unpackhi_epi8(a, zero));
  const __m128i b0 = chroma(_mm_unpacklo_epi8(b, zero));
  const __m128i b1 = chroma(_mm_unpackhi_epi8(b, zero));
  // Per block, lanes 0-3 hold its left column and 4-7 its right one; fold
  // them: the first block's extremes land in lanes 0-1, the second's in 4-5.
  const __m128i mx0 = _mm_max_epi16(a0, b0), mn0 = _mm_min_epi16(a0, b0);
  const __m128i mx1 = _mm_max_epi16(a1, b1), mn1 = _mm_min_epi16(a1, b1);
  const __m128i mx = _mm_unpacklo_epi64(_mm_max_epi16(mx0, _mm_srli_si128(mx0, 8)),
                                        _mm_max_epi16(mx1, _mm_srli_si128(mx1, 8)));
  const __m128i mn = _mm_unpacklo_epi64(_mm_min_epi16(mn0, _mm_srli_si128(mn0, 8)),
                                        _mm_min_epi16(mn1, _mm_srli_si128(mn1, 8)));
  const int mask = _mm_movemask_epi8(_mm_cmpgt_epi16(_mm_sub_epi16(mx, mn), _mm_set1_epi16(kColourEdgeSpan)));
  return ((mask & 0x00FF) != 0) + ((mask & 0xFF00) != 0);
}
#endif

// The colour edges of one row of 2 x 2 blocks, `w` pixels wide from p and q.
int colourEdgesInRow(const std::uint8_t* p, const std::uint8_t* q, std::int64_t w) {
  int edges = 0;
  std::int64_t x = 0;
#if defined(__SSE2__)
  for (; x + 4 <= w; x += 4) edges += colourEdges(p + x * 4, q + x * 4);
#endif
  for (; x + 2 <= w; x += 2) edges += colourEdge(p + x * 4, q + x * 4, 2);
  if (x < w) edges += colourEdge(p + x * 4, q + x * 4, 1);
  return edges;
}

}  // namespace

std::int64_t colourEdgesFor444(std::int64_t w, std::int64_t h) {
  // Both grids give about w / 2 blocks in each band of rows looked at.
  const std::int64_t looked_at = w * ((h + kEdgeRowStep - 1) / kEdgeRowStep);
  return std::clamp(looked_at / kBlocksPerColourEdge, kMinColourEdges, kMaxColourEdges);
}

TileChroma chooseChroma(const core::Frame& frame, const Rect& r) {
  const std::size_t stride = static_cast<std::size_t>(frame.W) * 4;
  const std::uint8_t* top_left =
      frame.Pix.data() + static_cast<std::size_t>(r.y) * stride + static_cast<std::size_t>(r.x) * 4;
  auto row = [&](std::int64_t y) { return top_left + static_cast<std::size_t>(std::min(y, r.h - 1)) * stride; };

  // Grey rows need no look for edges: no colour, no colour edge.
  std::int64_t first_colour_row = 0;
  while (first_colour_row < r.h && greyRow(row(first_colour_row), r.w)) ++first_colour_row;
  if (first_colour_row == r.h) return TileChroma::kGrey;

  // Blocks on the 4:2:0 grid and on the grid one pixel down and right (an
  // edge between two blocks smears too, as decoders interpolate the colour),
  // in three of every kEdgeRowStep rows: coloured text and lines span more.
  const std::int64_t enough = colourEdgesFor444(r.w, r.h);
  std::int64_t edges = 0;
  for (std::int64_t y = 0; y < r.h; y += kEdgeRowStep) {
    if (y + 2 < first_colour_row) continue;  // grey rows hold no colour edge
    edges += colourEdgesInRow(row(y), row(y + 1), r.w);
    if (y + 1 < r.h && r.w > 1) edges += colourEdgesInRow(row(y + 1) + 4, row(y + 2) + 4, r.w - 1);
    if (edges >= enough) return TileChroma::k444;
  }
  return TileChroma::k420;
}

}  // namespace tiles
