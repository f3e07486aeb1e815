#pragma once
// One JPEG per rectangle of a frame, with libjpeg-turbo straight from the
// frame's BGRX rows (no intermediate copy). The decoded picture is the same
// as that of the red-green-blue-alpha copy encoded at the same settings
// (tables and subsampling: jpeg_compressor.h).

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/error.h"
#include "records/frame.h"
#include "tiles/chroma_choice.h"
#include "tiles/rect.h"

namespace tiles {

enum class Chroma {
  k420,     // colour at half resolution both ways, every tile
  k444,     // colour at full resolution, every tile
  kPerTile, // grey, 4:2:0 or 4:4:4 as each tile's pixels need (chooseChroma)
};

// Each tile as its pixels need: grey tiles (text, terminals, window chrome)
// as one-component JPEGs, coloured detail (coloured and sub-pixel-rendered
// text) at full colour resolution, smooth colour at half. On 1080p screens
// at quality 60 a text page or a terminal encodes 1.5 to 1.7 times faster
// and 11 % smaller than with 4:4:4 everywhere, a photo 1.4 times faster and
// 18 % smaller with no more colour error (its 4:2:0 tiles quantise chroma
// finer), with the same picture where colour detail is (chroma_bench).
inline constexpr Chroma kTileChroma = Chroma::kPerTile;

// Quality on the usual scale.
inline constexpr int kMinQuality = 1;
inline constexpr int kMaxQuality = 100;

// A reusable compressor and output buffer. One thread at a time; move-only.
// The buffer only grows (to one byte a pixel of the largest tile seen, or
// the largest file if that is more), so a steady stream of tiles allocates
// nothing here.
class TileEncoder {
 public:
  explicit TileEncoder(Chroma chroma = kTileChroma);
  ~TileEncoder();
  TileEncoder(TileEncoder&&) noexcept;
  TileEncoder& operator=(TileEncoder&&) noexcept;

  // Encodes rectangle `r` of `frame` at `quality` (1 to 100). The bytes stay
  // valid until the next encode or until the encoder goes away. Fails on an
  // invalid frame, a rectangle that is empty or outside the frame, a
  // quality outside 1 to 100 or an encoder failure. `first_colour_row`: as
  // for chooseChroma, when a pass over the pixels has found it.
  base::Result<std::span<const std::uint8_t>> encode(const core::Frame& frame, const Rect& r, int quality,
                                                     std::int64_t first_colour_row = kColourRowUnknown);

  // As encode, with the subsampling given instead of this encoder's own.
  base::Result<std::span<const std::uint8_t>> encodeAs(const core::Frame& frame, const Rect& r, int quality,
                                                       TileChroma chroma);

  // The subsampling of the last successful encode.
  TileChroma last_chroma() const { return last_chroma_; }

 private:
  base::Error check(const core::Frame& frame, const Rect& r, int quality) const;
  base::Result<std::span<const std::uint8_t>> compress(const core::Frame& frame, const Rect& r, int quality,
                                                       TileChroma chroma);

  struct Handle;
  std::unique_ptr<Handle> handle_;
  Chroma chroma_;
  TileChroma last_chroma_ = TileChroma::k444;
  std::vector<std::uint8_t> out_;
};

// One rectangle as a fresh JPEG file, with a compressor of its own. For
// one-off use; a stream encodes through an EncoderPool instead.
base::Result<std::vector<std::uint8_t>> encodeRect(const core::Frame& frame, const Rect& r, int quality);

}  // namespace tiles
