#pragma once
// A stream that forwards to one it shares, so a test server can keep a handle
// on a connection whose stream the upper layers (TLS, ws::Conn) own, and close
// it from outside to wake the connection's thread.

#include <memory>
#include <utility>

#include "net/stream.h"

namespace testsupport {

class SharedStream final : public net::Stream {
 public:
  explicit SharedStream(std::shared_ptr<net::Stream> inner) : inner_(std::move(inner)) {}
  base::Result<std::size_t> Read(std::span<std::uint8_t> out) override { return inner_->Read(out); }
  base::Error Write(std::span<const net::ConstBuffer> buffers) override { return inner_->Write(buffers); }
  void SetReadDeadline(net::Deadline deadline) override { inner_->SetReadDeadline(deadline); }
  void SetWriteDeadline(net::Deadline deadline) override { inner_->SetWriteDeadline(deadline); }
  base::Error Close() override { return inner_->Close(); }

 private:
  const std::shared_ptr<net::Stream> inner_;
};

}  // namespace testsupport
