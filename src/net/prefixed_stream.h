#pragma once
// A stream whose first reads return bytes that were already taken from the
// inner stream (a proxy's tunnel: the server's first TLS bytes may arrive in
// the same read as the proxy's answer). Everything else goes to the inner
// stream, which the wrapper owns. Same threading rules as Stream.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "net/stream.h"

namespace net {

class PrefixedStream final : public Stream {
 public:
  PrefixedStream(std::unique_ptr<Stream> inner, std::vector<std::uint8_t> prefix)
      : inner_(std::move(inner)), prefix_(std::move(prefix)) {}

  base::Result<std::size_t> Read(std::span<std::uint8_t> out) override;
  base::Error Write(std::span<const ConstBuffer> buffers) override { return inner_->Write(buffers); }
  void SetReadDeadline(Deadline deadline) override { inner_->SetReadDeadline(deadline); }
  void SetWriteDeadline(Deadline deadline) override { inner_->SetWriteDeadline(deadline); }
  base::Error Close() override { return inner_->Close(); }

 private:
  std::unique_ptr<Stream> inner_;
  std::mutex read_mu_;  // guards prefix_ and pos_ (one reader, but Close may race)
  std::vector<std::uint8_t> prefix_;
  std::size_t pos_ = 0;
};

// `inner` itself when `prefix` is empty, else a PrefixedStream over it.
std::unique_ptr<Stream> WithPrefix(std::unique_ptr<Stream> inner, std::vector<std::uint8_t> prefix);

}  // namespace net
