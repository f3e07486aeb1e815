/*
 * Encodes one rectangle of a frame as a JPEG through a JpegCompressor held in a private Handle,
 * reading the rectangle's rows in place through the frame's pitch. encode and encodeAs both
 * validate through check first and differ only in how the subsampling is picked: encode derives it
 * from the encoder's Chroma setting, encodeAs takes it as given. compress writes into the reused
 * out_ buffer and returns a span over the file's bytes, so a result lasts only until the next
 * call.
 */
#include "tiles/tile_encoder.h"

#include <climits>
#include <string>

#include "tiles/jpeg_compressor.h"

namespace tiles {

struct TileEncoder::Handle {
  JpegCompressor jpeg;
};

TileEncoder::TileEncoder(Chroma chroma) : handle_(std::make_unique<Handle>()), chroma_(chroma) {}
TileEncoder::~TileEncoder() = default;
TileEncoder::TileEncoder(TileEncoder&&) noexcept = default;
TileEncoder& TileEncoder::operator=(TileEncoder&&) noexcept = default;

base::Error TileEncoder::check(const core::Frame& frame, const Rect& r, int quality) const {
  if (!validFrame(frame)) return base::Error("Bild ungültig: Pixeldaten passen nicht zu Breite und Höhe");
  if (!insideFrame(frame, r)) return base::Error("Rechteck leer oder außerhalb des Bildes");
  if (quality < kMinQuality || quality > kMaxQuality) return base::Error("JPEG-Qualität außerhalb von 1 bis 100");
  // A row of W pixels is W * 4 bytes, so W up to INT_MAX / 4 keeps the pitch within an int, and
  // r.h must fit the int the compressor takes; r.w is at most W, so it fits too.
  if (frame.W > INT_MAX / 4 || r.h > INT_MAX) return base::Error("Bild zu groß für den JPEG-Kodierer");
  // handle_ is null in an encoder that was moved from, and ready() is false when the library could
  // not set up.
  if (!handle_ || !handle_->jpeg.ready()) return base::Error("JPEG-Kodierer nicht verfügbar");
  return {};
}

base::Result<std::span<const std::uint8_t>> TileEncoder::encode(const core::Frame& frame, const Rect& r,
                                                               int quality, std::int64_t first_colour_row) {
  if (auto err = check(frame, r, quality)) return err;
  TileChroma chosen = TileChroma::k444;
  if (chroma_ == Chroma::k420) chosen = TileChroma::k420;
  // Only the per-tile setting looks at the pixels; first_colour_row is passed on as given.
  if (chroma_ == Chroma::kPerTile) chosen = chooseChroma(frame, r, first_colour_row);
  return compress(frame, r, quality, chosen);
}

base::Result<std::span<const std::uint8_t>> TileEncoder::encodeAs(const core::Frame& frame, const Rect& r,
                                                                 int quality, TileChroma chroma) {
  if (auto err = check(frame, r, quality)) return err;
  return compress(frame, r, quality, chroma);
}

base::Result<std::span<const std::uint8_t>> TileEncoder::compress(const core::Frame& frame, const Rect& r,
                                                                 int quality, TileChroma chroma) {
  // Byte offset of the rectangle's top-left pixel: with W 100, x 10 and y 2 it is (2 * 100 + 10) *
  // 4 = 840.
  const std::size_t first = (static_cast<std::size_t>(r.y) * static_cast<std::size_t>(frame.W) +
                             static_cast<std::size_t>(r.x)) * 4;
  // The frame's pitch walks the rectangle's rows in place.
  auto size = handle_->jpeg.compress(frame.Pix.data() + first, static_cast<std::size_t>(frame.W) * 4,
                                     static_cast<int>(r.w), static_cast<int>(r.h), quality, chroma, out_);
  if (!size.ok()) return size.error();
  // Set only on success, so a failed call leaves the previous value.
  last_chroma_ = chroma;
  // The span ends at the file's length; out_ may be longer.
  return std::span<const std::uint8_t>(out_.data(), *size);
}

base::Result<std::vector<std::uint8_t>> encodeRect(const core::Frame& frame, const Rect& r, int quality) {
  TileEncoder encoder;
  auto jpeg = encoder.encode(frame, r, quality);
  if (!jpeg.ok()) return jpeg.error();
  // Copied out, because the span points into the buffer of an encoder that goes away on return.
  return std::vector<std::uint8_t>(jpeg->begin(), jpeg->end());
}

}  // namespace tiles
