#pragma once
// An in-memory, thread-safe pair of connected net::Streams for unit tests:
// what one end writes the other reads. Deadlines, Close and end of stream
// behave like a socket's.

#include <cstddef>
#include <limits>
#include <memory>
#include <utility>

#include "net/stream.h"

namespace testsupport {

// `capacity` bounds the bytes in flight per direction; a Write blocks (up to
// its deadline) while the peer's unread bytes fill it, as on a socket.
// Close of one end: its own blocked and later calls fail with kClosed; the
// peer reads what was written before and then kEndOfStream; the peer's
// writes fail.
std::pair<std::unique_ptr<net::Stream>, std::unique_ptr<net::Stream>> MakeStreamPair(
    std::size_t capacity = std::numeric_limits<std::size_t>::max());

}  // namespace testsupport
