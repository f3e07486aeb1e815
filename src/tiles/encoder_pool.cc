/*
 * Encodes a batch of tiles across a worker pool, with one encoder per worker so no encoder is
 * shared between workers. encode hands the tile indices to WorkerPool::run, with encodeOne as the
 * callback and a Batch on its stack as the context. encodeOne writes its JPEG or its error into
 * the slot for its index. encode then checks the slots in index order and returns the first error
 * it finds.
 */
#include "tiles/encoder_pool.h"

namespace tiles {

EncoderPool::EncoderPool(std::size_t workers, Chroma chroma)
    : pool_(workers == 0 ? WorkerPool::logicalProcessors() : workers) {
  encoders_.reserve(pool_.size());
  // Indexed by the worker number encodeOne receives.
  for (std::size_t i = 0; i < pool_.size(); ++i) encoders_.emplace_back(chroma);
}

base::Error EncoderPool::encode(const core::Frame& frame, std::span<const Rect> tiles, int quality,
                                std::span<const std::int64_t> first_colour_rows) {
  // Slots grow but never shrink, so their buffers carry over to later batches. Slots past
  // tiles.size() keep older results and are not read.
  if (slots_.size() < tiles.size()) slots_.resize(tiles.size());
  // A list of the wrong length is ignored, and every tile is treated as kColourRowUnknown.
  if (first_colour_rows.size() != tiles.size()) first_colour_rows = {};
  Batch batch{this, &frame, tiles, quality, first_colour_rows};
  pool_.run(tiles.size(), &EncoderPool::encodeOne, &batch);
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    if (slots_[i].error) return slots_[i].error;
  }
  return {};
}

void EncoderPool::encodeOne(void* context, std::size_t worker, std::size_t index) {
  auto& batch = *static_cast<Batch*>(context);
  Slot& slot = batch.self->slots_[index];
  const std::int64_t first_colour_row =
      batch.first_colour_rows.empty() ? kColourRowUnknown : batch.first_colour_rows[index];
  auto jpeg = batch.self->encoders_[worker].encode(*batch.frame, batch.tiles[index], batch.quality, first_colour_row);
  if (!jpeg.ok()) {
    // Cleared so the slot holds no JPEG left from an earlier batch.
    slot.jpeg.clear();
    slot.error = jpeg.error();
    return;
  }
  // Reset because the slot may still hold an error from an earlier batch.
  slot.error = base::Error();
  slot.jpeg.assign(jpeg->begin(), jpeg->end());
}

}  // namespace tiles
