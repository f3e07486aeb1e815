// The AVX2 forms of the chroma scans: the SSE2 steps on 8 pixels at a time.
// Only these functions are built for AVX2 (by attribute, not by a flag for
// the whole file), so no shared inline code can carry AVX2 instructions onto
// a processor without them. Every vector stays in a register: GCC for
// 64-bit Windows cannot align a 32-byte spill slot.

#include "tiles/chroma_choice.h"
#include "tiles/chroma_scan.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VELMORA_AVX2 __attribute__((target("avx2")))
#endif

namespace tiles {

#if defined(VELMORA_AVX2)
namespace {

VELMORA_AVX2 inline __m256i greyness(__m256i worst, __m256i v) {
  const __m256i next = _mm256_srli_epi32(v, 8);
  return _mm256_max_epu8(worst, _mm256_or_si256(_mm256_subs_epu8(v, next), _mm256_subs_epu8(next, v)));
}

VELMORA_AVX2 inline bool grey(__m256i worst) {
  worst = _mm256_and_si256(worst, _mm256_set1_epi32(0x0000FFFF));
  const __m256i over = _mm256_subs_epu8(worst, _mm256_set1_epi8(static_cast<char>(kGreyTolerance)));
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(over, _mm256_setzero_si256()))) == 0xFFFFFFFFU;
}

VELMORA_AVX2 bool greyRowAvx2(const std::uint8_t* p, std::int64_t w) {
  __m256i worst = _mm256_setzero_si256();
  std::int64_t x = 0;
  for (; x + 8 <= w; x += 8) worst = greyness(worst, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x * 4)));
  return grey(worst) && greyRowPlain(p + x * 4, w - x);
}

VELMORA_AVX2 bool copyGreyRowAvx2(std::uint8_t* dst, const std::uint8_t* src, std::int64_t w) {
  __m256i worst = _mm256_setzero_si256();
  std::int64_t x = 0;
  for (; x + 8 <= w; x += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x * 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x * 4), v);
    worst = greyness(worst, v);
  }
  const bool head = grey(worst);
  return copyGreyRowPlain(dst + x * 4, src + x * 4, w - x) && head;
}

// Counts in byte 0 of each 64-bit lane of `counts` (the other bytes are
// junk), then clears them.
VELMORA_AVX2 std::int64_t drain(__m256i& counts) {
  const __m256i sums = _mm256_sad_epu8(_mm256_and_si256(counts, _mm256_set1_epi64x(0xFF)), _mm256_setzero_si256());
  counts = _mm256_setzero_si256();
  const __m128i both = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return _mm_cvtsi128_si64(_mm_add_epi64(both, _mm_unpackhi_epi64(both, both)));
}

VELMORA_AVX2 std::int64_t colourEdgesAvx2(const std::uint8_t* p, const std::uint8_t* q, std::int64_t w) {
  const __m256i ones = _mm256_set1_epi8(-1);
  const __m256i span = _mm256_set1_epi8(static_cast<char>(kColourEdgeSpan));
  const __m256i one = _mm256_set1_epi8(1);
  __m256i counts = _mm256_setzero_si256();
  std::int64_t edges = 0;
  std::int64_t x = 0;
  int pending = 0;
  for (; x + 8 <= w; x += 8) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x * 4));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + x * 4));
    a = _mm256_avg_epu8(a, _mm256_xor_si256(_mm256_srli_epi32(a, 8), ones));
    b = _mm256_avg_epu8(b, _mm256_xor_si256(_mm256_srli_epi32(b, 8), ones));
    __m256i hi = _mm256_max_epu8(a, b), lo = _mm256_min_epu8(a, b);
    hi = _mm256_max_epu8(hi, _mm256_srli_epi64(hi, 32));
    lo = _mm256_min_epu8(lo, _mm256_srli_epi64(lo, 32));
    // Byte 0 of each block: the larger span of its two differences, then 1
    // for an edge and 0 for none.
    __m256i spans = _mm256_subs_epu8(hi, lo);
    spans = _mm256_max_epu8(spans, _mm256_srli_epi16(spans, 8));
    counts = _mm256_add_epi8(counts, _mm256_min_epu8(_mm256_subs_epu8(spans, span), one));
    if (++pending == 255) {
      edges += drain(counts);
      pending = 0;
    }
  }
  return edges + drain(counts) + colourEdgesPlain(p + x * 4, q + x * 4, w - x);
}

}  // namespace

const ChromaScan* avx2ChromaScan() {
  static const ChromaScan avx2{greyRowAvx2, colourEdgesAvx2, copyGreyRowAvx2};
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? &avx2 : nullptr;
}
#else
const ChromaScan* avx2ChromaScan() { return nullptr; }
#endif

}  // namespace tiles
