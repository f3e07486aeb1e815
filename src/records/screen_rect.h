#pragma once

#include <cstdint>

namespace core {

// A rectangle on the virtual desktop (all monitors), in physical pixels; x
// and y may be negative for monitors left of or above the primary one. The
// capture side says where a frame lies with it, the input side maps the
// technician's pointer through it.
struct ScreenRect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t w = 0;
  std::int64_t h = 0;

  bool operator==(const ScreenRect&) const = default;
};

}  // namespace core
