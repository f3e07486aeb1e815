#pragma once
// A read-only net::Stream over the fuzzer's input for the ws fuzz targets:
// hands out the bytes in pieces of varying size (so partial reads are
// exercised), then end of stream. Writes are accepted and dropped.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "net/stream.h"

namespace wsfuzz {

class InputStream final : public net::Stream {
 public:
  // `piece_seed` varies the piece sizes between runs.
  InputStream(std::span<const std::uint8_t> data, std::uint8_t piece_seed) : data_(data), seed_(piece_seed) {}

  base::Result<std::size_t> Read(std::span<std::uint8_t> out) override {
    if (closed_) return base::Error::Closed("read fuzz: use of closed network connection");
    if (data_.empty()) return base::Error::EndOfStream();
    seed_ = static_cast<std::uint8_t>(seed_ * 37 + 11);
    const std::size_t piece = seed_ % 4 == 0 ? out.size() : 1 + seed_ % 23;
    const std::size_t n = std::min({out.size(), data_.size(), piece});
    std::copy_n(data_.begin(), n, out.begin());
    data_ = data_.subspan(n);
    return n;
  }
  base::Error Write(std::span<const net::ConstBuffer> buffers) override {
    if (closed_) return base::Error::Closed("write fuzz: use of closed network connection");
    for (const net::ConstBuffer& b : buffers) written_ += b.size();
    return {};
  }
  void SetReadDeadline(net::Deadline) override {}
  void SetWriteDeadline(net::Deadline) override {}
  base::Error Close() override {
    closed_ = true;
    return {};
  }

 private:
  std::span<const std::uint8_t> data_;
  std::uint8_t seed_;
  std::size_t written_ = 0;
  std::atomic<bool> closed_{false};  // pongs are written by the connection's own task
};

}  // namespace wsfuzz
