#pragma once
// A small integer hash for the benchmarks' painted screens: deterministic
// noise, glyph choices and line lengths without a random engine's state.

#include <cstdint>

namespace bench {

inline std::uint32_t hash(std::uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352dU;
  v ^= v >> 15;
  v *= 0x846ca68bU;
  v ^= v >> 16;
  return v;
}

}  // namespace bench
