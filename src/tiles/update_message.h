#pragma once
// The screen update: the changed rectangles cut into tiles of at most 256
// rows, each encoded as one JPEG, in one binary message. All integers
// big-endian:
//   u8 kind = 1, u16 N, then N records of
//   u16 x, u16 y, u16 w, u16 h, u32 L, L bytes of JPEG.
// Coordinates, sizes and N are written as their low 16 bits.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "base/error.h"
#include "records/frame.h"
#include "tiles/encoder_pool.h"
#include "tiles/rect.h"

namespace tiles {

inline constexpr std::uint8_t kScreenUpdateKind = 1;
inline constexpr std::size_t kUpdateHeaderSize = 3;
inline constexpr std::size_t kTileHeaderSize = 12;

// Cuts each rectangle, in list order, into tiles from top to bottom: same x
// and width, rows of at most 256. Cleared into `out`, capacity reused.
void cutTiles(std::span<const Rect> rects, std::vector<Rect>& out);

// Builds screen updates on a persistent encoder pool. Thread-safe: calls
// from several threads run one after another. Only the returned message is
// allocated per call once the pool's buffers have grown.
class MessageBuilder {
 public:
  // `workers` 0 means one per logical processor.
  explicit MessageBuilder(std::size_t workers = 0, Chroma chroma = kTileChroma);

  // The screen update for `rects` of `frame` at `quality` (1 to 100). Every
  // tile is encoded before this returns. Fails when a rectangle is empty or
  // outside the frame, the frame is invalid, or the encoder fails.
  // `first_colour_rows`: what PreviousFrame::copyFrom noted for these
  // rectangles, or none.
  base::Result<std::vector<std::uint8_t>> buildMessage(const core::Frame& frame, std::span<const Rect> rects,
                                                       int quality,
                                                       std::span<const std::int64_t> first_colour_rows = {});

  EncoderPool& encoders() { return pool_; }

 private:
  std::mutex mu_;
  std::vector<Rect> tiles_;
  EncoderPool pool_;
};

// The process's builder, made on first use with one worker per logical
// processor and kept for the life of the process.
MessageBuilder& sharedMessageBuilder();

// buildMessage on the shared builder.
base::Result<std::vector<std::uint8_t>> buildMessage(const core::Frame& frame, std::span<const Rect> rects,
                                                     int quality,
                                                     std::span<const std::int64_t> first_colour_rows = {});

}  // namespace tiles
