#pragma once
// Test-side TCP listener on the loopback interface (POSIX and Winsock
// backends). Accepted connections are net::Streams with the same deadline and
// Close semantics as the client's.

#include <chrono>
#include <cstdint>
#include <memory>

#include "base/error.h"
#include "net/stream.h"

namespace testsupport {

class TcpListener {
 public:
  // Listens on 127.0.0.1 at `port` (0: any free port).
  static base::Result<std::unique_ptr<TcpListener>> Listen(std::uint16_t port = 0);
  virtual ~TcpListener() = default;

  virtual std::uint16_t Port() const = 0;
  // Blocks until a connection arrives, the timeout passes (kTimeout) or Close
  // is called from another thread (kClosed).
  virtual base::Result<std::unique_ptr<net::Stream>> Accept(std::chrono::milliseconds timeout) = 0;
  virtual void Close() = 0;
};

}  // namespace testsupport
