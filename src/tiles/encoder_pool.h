#pragma once
// Encodes the tiles of one frame in parallel: a persistent WorkerPool with
// one TileEncoder per worker, results kept per tile position. All buffers are
// reused from batch to batch, so a steady stream allocates nothing here.
// One caller at a time (MessageBuilder serialises its callers).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"
#include "records/frame.h"
#include "tiles/rect.h"
#include "tiles/tile_encoder.h"
#include "tiles/worker_pool.h"

namespace tiles {

class EncoderPool {
 public:
  // `workers` 0 means one per logical processor.
  explicit EncoderPool(std::size_t workers = 0, Chroma chroma = kTileChroma);

  // Encodes every tile of `tiles` of `frame` and returns once all are done.
  // On failure returns the error of the first failing tile (in tile order).
  // `first_colour_rows`, one per tile or none, as for chooseChroma.
  base::Error encode(const core::Frame& frame, std::span<const Rect> tiles, int quality,
                     std::span<const std::int64_t> first_colour_rows = {});

  // The JPEG of tile `i` of the last successful encode; valid until the next.
  std::span<const std::uint8_t> jpeg(std::size_t i) const { return slots_[i].jpeg; }

  WorkerPool& workers() { return pool_; }

 private:
  struct Slot {
    std::vector<std::uint8_t> jpeg;  // capacity kept
    base::Error error;
  };
  struct Batch {
    EncoderPool* self;
    const core::Frame* frame;
    std::span<const Rect> tiles;
    int quality;
    std::span<const std::int64_t> first_colour_rows;
  };
  static void encodeOne(void* batch, std::size_t worker, std::size_t index);

  std::vector<TileEncoder> encoders_;  // one per worker
  std::vector<Slot> slots_;            // one per tile, grows to the largest batch
  WorkerPool pool_;                    // last: its threads stop before the rest goes
};

}  // namespace tiles
