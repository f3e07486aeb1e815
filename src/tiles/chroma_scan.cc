/*
 * Implements the grey and colour-edge scans for BGRX rows, in a plain form and, where SSE2 is
 * available, a form working on 4 pixels at a time. It also picks once which set chromaScan
 * returns. The wide forms handle whole groups of 4 pixels and pass the leftover tail to the plain
 * forms, so the two must agree exactly. The SSE2 byte average of blue or green with the inverted
 * next byte yields the same numbers that blueGreen and greenRed compute. chromaScan prefers
 * avx2ChromaScan and otherwise falls back to baseChromaScan.
 */
#include "tiles/chroma_scan.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "tiles/chroma_choice.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tiles {
namespace {

// Blue minus green and green minus red, halved and rounded down, plus 128:
// exactly what SSE2's byte average of blue and (255 - green) gives.
int blueGreen(const std::uint8_t* v) { return (v[0] + 255 - v[1] + 1) >> 1; }
// For example, green 200 and red 100 give (200 + 255 - 100 + 1) >> 1 = 178, which is 128 + 50.
int greenRed(const std::uint8_t* v) { return (v[1] + 255 - v[2] + 1) >> 1; }

bool colourEdge(const std::uint8_t* p, const std::uint8_t* q, std::int64_t n) {
  // The four corners of the block. With n == 1 the right column is the left one, so a lone column
  // pairs with itself.
  const std::uint8_t* block[4] = {p, q, p + 4 * (n - 1), q + 4 * (n - 1)};
  int lo_bg = 255, hi_bg = 0, lo_gr = 255, hi_gr = 0;
  for (const std::uint8_t* v : block) {
    lo_bg = std::min(lo_bg, blueGreen(v));
    hi_bg = std::max(hi_bg, blueGreen(v));
    lo_gr = std::min(lo_gr, greenRed(v));
    hi_gr = std::max(hi_gr, greenRed(v));
  }
  // An edge needs a span strictly above kColourEdgeSpan, in either difference.
  return hi_bg - lo_bg > kColourEdgeSpan || hi_gr - lo_gr > kColourEdgeSpan;
}

#if defined(__SSE2__)
// Byte by byte against the pixel's next byte: blue-green and green-red land
// in bytes 0 and 1 of each pixel; the other two are masked at the end.
inline __m128i greyness(__m128i worst, __m128i v) {
  // Shifting each 32-bit pixel right by 8 puts green under blue and red under green. The two
  // saturating subtractions, OR'd together, give the absolute difference of each byte pair, and
  // the running maximum keeps the worst one.
  const __m128i next = _mm_srli_epi32(v, 8);
  return _mm_max_epu8(worst, _mm_or_si128(_mm_subs_epu8(v, next), _mm_subs_epu8(next, v)));
}

inline bool grey(__m128i worst) {
  worst = _mm_and_si128(worst, _mm_set1_epi32(0x0000FFFF));
  // A byte is zero after subtracting the tolerance only if it was within the tolerance. The masked
  // bytes are already zero.
  const __m128i over = _mm_subs_epu8(worst, _mm_set1_epi8(static_cast<char>(kGreyTolerance)));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) == 0xFFFF;
}

bool greyRowSse2(const std::uint8_t* p, std::int64_t w) {
  __m128i worst = _mm_setzero_si128();
  std::int64_t x = 0;
  for (; x + 4 <= w; x += 4) worst = greyness(worst, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x * 4)));
  // The tail is only checked when every full group was grey.
  return grey(worst) && greyRowPlain(p + x * 4, w - x);
}

bool copyGreyRowSse2(std::uint8_t* dst, const std::uint8_t* src, std::int64_t w) {
  __m128i worst = _mm_setzero_si128();
  std::int64_t x = 0;
  for (; x + 4 <= w; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x * 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x * 4), v);
    worst = greyness(worst, v);
  }
  const bool head = grey(worst);
  // The plain call also copies the tail, so it comes before the && and always runs; the vector
  // result was saved in head beforehand.
  return copyGreyRowPlain(dst + x * 4, src + x * 4, w - x) && head;
}

std::int64_t colourEdgesSse2(const std::uint8_t* p, const std::uint8_t* q, std::int64_t w) {
  const __m128i ones = _mm_set1_epi8(-1);
  const __m128i span = _mm_set1_epi8(static_cast<char>(kColourEdgeSpan));
  // Per pixel: the halved differences in bytes 0 and 1.
  auto halved = [&](__m128i v) { return _mm_avg_epu8(v, _mm_xor_si128(_mm_srli_epi32(v, 8), ones)); };
  std::int64_t edges = 0;
  std::int64_t x = 0;
  for (; x + 4 <= w; x += 4) {
    const __m128i a = halved(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x * 4)));
    const __m128i b = halved(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + x * 4)));
    __m128i hi = _mm_max_epu8(a, b), lo = _mm_min_epu8(a, b);
    // A block is a pair of pixels: fold the right one onto the left.
    hi = _mm_max_epu8(hi, _mm_srli_epi64(hi, 32));
    lo = _mm_min_epu8(lo, _mm_srli_epi64(lo, 32));
    const __m128i over = _mm_subs_epu8(_mm_subs_epu8(hi, lo), span);
    // After inverting, the set bits mark bytes that are over the span. The mask 0x0303 keeps bytes
    // 0 and 1 of pixels 0 and 2, one pair per block.
    const unsigned edge = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128()))) & 0x0303U;
    // Folding bit 1 onto bit 0 and bit 9 onto bit 8 counts each block once, even when both of its
    // differences are over.
    edges += std::popcount((edge | (edge >> 1)) & 0x0101U);
  }
  // x is a multiple of 4, so the tail's pairs line up with the same 2 x 2 grid.
  return edges + colourEdgesPlain(p + x * 4, q + x * 4, w - x);
}
#endif

}  // namespace

bool greyRowPlain(const std::uint8_t* p, std::int64_t w) {
  for (std::int64_t x = 0; x < w; ++x, p += 4) {
    // The bytes promote to int, so the differences can be negative before std::abs.
    if (std::abs(p[0] - p[1]) > kGreyTolerance || std::abs(p[1] - p[2]) > kGreyTolerance) return false;
  }
  return true;
}

std::int64_t colourEdgesPlain(const std::uint8_t* p, const std::uint8_t* q, std::int64_t w) {
  std::int64_t edges = 0;
  // min gives n == 1 for a lone last column, which colourEdge pairs with itself.
  for (std::int64_t x = 0; x < w; x += 2) edges += colourEdge(p + x * 4, q + x * 4, std::min<std::int64_t>(2, w - x));
  return edges;
}

bool copyGreyRowPlain(std::uint8_t* dst, const std::uint8_t* src, std::int64_t w) {
  // dst and src must not overlap, because memcpy is used.
  std::memcpy(dst, src, static_cast<std::size_t>(w) * 4);
  return greyRowPlain(src, w);
}

const ChromaScan& baseChromaScan() {
#if defined(__SSE2__)
  static const ChromaScan sse2{greyRowSse2, colourEdgesSse2, copyGreyRowSse2};
  return sse2;
#else
  static const ChromaScan plain{greyRowPlain, colourEdgesPlain, copyGreyRowPlain};
  return plain;
#endif
}

const ChromaScan& chromaScan() {
  // The lambda runs only on the first call, so the processor check happens once and every later
  // call returns the same copy.
  static const ChromaScan chosen = [] {
    if (const ChromaScan* avx2 = avx2ChromaScan()) return *avx2;
    return baseChromaScan();
  }();
  return chosen;
}

}  // namespace tiles
