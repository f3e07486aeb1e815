/*
 * Serves already-buffered prefix bytes ahead of the inner stream. Read drains the prefix under
 * read_mu_ and reads the inner stream only once the prefix is used up. WithPrefix skips the
 * wrapper entirely when nothing is buffered.
 */
#include "net/prefixed_stream.h"

#include <algorithm>
#include <cstring>

namespace net {

base::Result<std::size_t> PrefixedStream::Read(std::span<std::uint8_t> out) {
  {
    std::lock_guard lock(read_mu_);
    if (pos_ < prefix_.size()) {
      // An empty buffer returns 0 and consumes none of the prefix.
      if (out.empty()) return std::size_t{0};
      // With 10 prefix bytes and a 4-byte buffer, successive reads return 4, 4, then 2.
      const std::size_t n = std::min(out.size(), prefix_.size() - pos_);
      std::memcpy(out.data(), prefix_.data() + pos_, n);
      pos_ += n;
      if (pos_ == prefix_.size()) {
        // The drained prefix is freed, so every later read goes straight to the inner stream.
        prefix_ = {};
        pos_ = 0;
      }
      return n;
    }
  }
  return inner_->Read(out);
}

std::unique_ptr<Stream> WithPrefix(std::unique_ptr<Stream> inner, std::vector<std::uint8_t> prefix) {
  if (prefix.empty()) return inner;
  return std::make_unique<PrefixedStream>(std::move(inner), std::move(prefix));
}

}  // namespace net
