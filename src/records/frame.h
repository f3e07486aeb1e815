#pragma once
// One captured screen image. 4 bytes per pixel: blue, green, red, unused;
// rows top to bottom, each exactly W * 4 bytes; pixel (x, y) starts at byte
// (y * W + x) * 4. A frame returned by Platform::Capture belongs to the
// platform and stays valid and unchanged until the next Capture; callers read
// it under the client's capture lock and copy what they keep.

#include <cstdint>
#include <span>

namespace core {

struct Frame {
  std::int64_t W = 0;
  std::int64_t H = 0;
  std::span<const std::uint8_t> Pix;  // W * H * 4 bytes, owned by the producer
};

}  // namespace core
