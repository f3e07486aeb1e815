#pragma once
// The two pixel scans behind the chroma choice, in plain, SSE2 and AVX2
// forms that give the same results; only their speed differs. Rows are
// BGRX pixels, 4 bytes each.

#include <cstdint>

namespace tiles {

struct ChromaScan {
  // True when every one of the `w` pixels from `p` on is grey.
  bool (*greyRow)(const std::uint8_t* p, std::int64_t w);
  // How many 2 x 2 blocks hold a colour edge, in the row of blocks with
  // upper pixels from `p` on and lower ones from `q` on, `w` pixels wide
  // (a lone last column pairs with itself).
  std::int64_t (*colourEdges)(const std::uint8_t* p, const std::uint8_t* q, std::int64_t w);
  // Copies `w` pixels from `src` to `dst` and tells whether all are grey.
  bool (*copyGreyRow)(std::uint8_t* dst, const std::uint8_t* src, std::int64_t w);
};

// SSE2 on x86-64, plain code elsewhere.
const ChromaScan& baseChromaScan();
// The AVX2 forms, or null when the processor or the system lacks AVX2.
const ChromaScan* avx2ChromaScan();

// The plain forms, also for the pixels the wide forms leave over.
bool greyRowPlain(const std::uint8_t* p, std::int64_t w);
std::int64_t colourEdgesPlain(const std::uint8_t* p, const std::uint8_t* q, std::int64_t w);
bool copyGreyRowPlain(std::uint8_t* dst, const std::uint8_t* src, std::int64_t w);

// The fastest forms this processor has.
const ChromaScan& chromaScan();

}  // namespace tiles
