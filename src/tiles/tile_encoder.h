#pragma once
// One JPEG per rectangle of a frame, with libjpeg-turbo straight from the
// frame's BGRX rows (no intermediate copy). The decoded picture is the same
// as that of the red-green-blue-alpha copy encoded at the same settings.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/error.h"
#include "records/frame.h"
#include "tiles/rect.h"

namespace tiles {

enum class Chroma {
  k420,  // colour at half resolution both ways
  k444,  // colour at full resolution
};

// Full-resolution colour, so that coloured text stays legible: on a
// desktop-like screen at quality 60 the red text strokes decode with a mean
// error of 20 per channel against 51 with 4:2:0, for 13 % more bytes and
// 1.6 times the encoding time (tiles_bench, BM_Chroma*).
inline constexpr Chroma kTileChroma = Chroma::k444;

// Quality on the usual scale.
inline constexpr int kMinQuality = 1;
inline constexpr int kMaxQuality = 100;

// A reusable compressor and output buffer. One thread at a time; move-only.
// The buffer only grows (to the worst case of the largest tile seen), so a
// steady stream of tiles allocates nothing here.
class TileEncoder {
 public:
  explicit TileEncoder(Chroma chroma = kTileChroma);
  ~TileEncoder();
  TileEncoder(TileEncoder&&) noexcept;
  TileEncoder& operator=(TileEncoder&&) noexcept;

  // Encodes rectangle `r` of `frame` at `quality` (1 to 100). The bytes stay
  // valid until the next encode or until the encoder goes away. Fails on an
  // invalid frame, a rectangle that is empty or outside the frame, a
  // quality outside 1 to 100 or an encoder failure.
  base::Result<std::span<const std::uint8_t>> encode(const core::Frame& frame, const Rect& r, int quality);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  Chroma chroma_;
  std::vector<std::uint8_t> out_;
};

// One rectangle as a fresh JPEG file, with a compressor of its own. For
// one-off use; a stream encodes through an EncoderPool instead.
base::Result<std::vector<std::uint8_t>> encodeRect(const core::Frame& frame, const Rect& r, int quality);

}  // namespace tiles
