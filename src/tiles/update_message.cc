/*
 * Builds the screen-update message: buildMessage cuts the rectangles into tiles, has the
 * EncoderPool encode all of them, sizes the message exactly from the JPEG lengths and writes
 * header and records in one pass. The mutex serialises callers because tiles_ and the pool's
 * per-tile buffers are shared between calls.
 */
#include "tiles/update_message.h"

#include <algorithm>
#include <cstring>

namespace tiles {
namespace {

// Writes the low 16 bits big-endian and returns the position after them: 0x12345 gives the bytes
// 0x23, 0x45.
std::uint8_t* put16(std::uint8_t* p, std::uint64_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
  return p + 2;
}

std::uint8_t* put32(std::uint8_t* p, std::uint64_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
  return p + 4;
}

}  // namespace

void cutTiles(std::span<const Rect> rects, std::vector<Rect>& out) {
  out.clear();
  for (const Rect& r : rects) {
    // A rectangle 600 rows high gives tiles of 256, 256 and 88 rows at y, y + 256 and y + 512.
    for (std::int64_t top = 0; top < r.h; top += kMaxTileRows) {
      out.push_back({r.x, r.y + top, r.w, std::min(kMaxTileRows, r.h - top)});
    }
  }
}

MessageBuilder::MessageBuilder(std::size_t workers, Chroma chroma) : pool_(workers, chroma) {}

base::Result<std::vector<std::uint8_t>> MessageBuilder::buildMessage(const core::Frame& frame,
                                                                     std::span<const Rect> rects, int quality,
                                                                     std::span<const std::int64_t> first_colour_rows) {
  std::lock_guard lock(mu_);
  cutTiles(rects, tiles_);
  // A failing tile returns before any message is allocated, so no partial message is ever
  // returned.
  if (auto err = pool_.encode(frame, tiles_, quality, first_colour_rows)) return err;

  std::size_t size = kUpdateHeaderSize;
  // Two tiles with JPEGs of 1000 and 500 bytes give 3 + 12 + 1000 + 12 + 500 = 1527 bytes.
  for (std::size_t i = 0; i < tiles_.size(); ++i) size += kTileHeaderSize + pool_.jpeg(i).size();
  std::vector<std::uint8_t> message(size);
  std::uint8_t* p = message.data();
  *p++ = kScreenUpdateKind;
  p = put16(p, tiles_.size());
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    const Rect& t = tiles_[i];
    // Valid until the pool's next encode, which the held lock keeps out.
    const auto jpeg = pool_.jpeg(i);
    p = put16(p, static_cast<std::uint64_t>(t.x));
    p = put16(p, static_cast<std::uint64_t>(t.y));
    p = put16(p, static_cast<std::uint64_t>(t.w));
    p = put16(p, static_cast<std::uint64_t>(t.h));
    p = put32(p, jpeg.size());
    std::memcpy(p, jpeg.data(), jpeg.size());
    p += jpeg.size();
  }
  return message;
}

MessageBuilder& sharedMessageBuilder() {
  // Made once on first call, even from several threads at once, and kept until the process exits.
  static MessageBuilder builder;
  return builder;
}

base::Result<std::vector<std::uint8_t>> buildMessage(const core::Frame& frame, std::span<const Rect> rects,
                                                     int quality, std::span<const std::int64_t> first_colour_rows) {
  return sharedMessageBuilder().buildMessage(frame, rects, quality, first_colour_rows);
}

}  // namespace tiles
