#pragma once
// Test-side TCP listener on the loopback interface (POSIX and Winsock
// backends). Accepted connections are net::Streams with the same deadline and
// Close semantics as the client's.

#include <chrono>
#include <cstdint>
#include <memory>

#include "base/error.h"
#include "net/socket_stream.h"
#include "net/stream.h"

namespace testsupport {

class TcpListener {
 public:
  // Listens on 127.0.0.1 at `port` (0: any free port).
  static base::Result<std::unique_ptr<TcpListener>> Listen(std::uint16_t port = 0);
  virtual ~TcpListener() = default;

  virtual std::uint16_t Port() const = 0;
  // An accepted connection and the OS socket under it (owned by the stream;
  // for tests that act on the socket itself: half-close, reset).
  struct Accepted {
    std::unique_ptr<net::Stream> stream;
    net::NativeSocket socket{};
  };

  // Blocks until a connection arrives, the timeout passes (kTimeout) or Close
  // is called from another thread (kClosed).
  virtual base::Result<Accepted> AcceptSocket(std::chrono::milliseconds timeout) = 0;
  base::Result<std::unique_ptr<net::Stream>> Accept(std::chrono::milliseconds timeout) {
    auto accepted = AcceptSocket(timeout);
    if (!accepted.ok()) return accepted.error();
    return std::move(accepted->stream);
  }
  virtual void Close() = 0;
};

}  // namespace testsupport
