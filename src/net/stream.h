#pragma once
// A connected byte stream (TCP, or TLS over TCP) with Go-like deadlines.
//
// Threading: one task may Read while any number of tasks Write (writers are
// serialised by the caller, e.g. ws::Conn's write lock, but a Write may run
// concurrently with a Read). Close may be called from any thread at any time
// and wakes a blocked Read or Write, which then fail with ErrorKind::kClosed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "base/error.h"

namespace net {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;  // nullopt: no deadline
using ConstBuffer = std::span<const std::uint8_t>;

class Stream {
 public:
  virtual ~Stream() = default;

  // Reads at least one byte (up to out.size()). Fails with kEndOfStream when
  // the peer closed, kTimeout when the read deadline passed, kClosed after Close.
  virtual base::Result<std::size_t> Read(std::span<std::uint8_t> out) = 0;

  // Writes all of the buffers, in order, as one gathered write where the
  // transport allows it. Fails with kTimeout when the write deadline passed.
  virtual base::Error Write(std::span<const ConstBuffer> buffers) = 0;

  // Deadlines apply to operations in progress and to later ones.
  virtual void SetReadDeadline(Deadline deadline) = 0;
  virtual void SetWriteDeadline(Deadline deadline) = 0;

  // Closes the connection; idempotent; safe from any thread.
  virtual base::Error Close() = 0;
};

}  // namespace net
