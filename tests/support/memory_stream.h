#pragma once
// An in-memory, thread-safe pair of connected net::Streams for unit tests:
// what one end writes the other reads. Deadlines, Close and end of stream
// behave like a socket's.

#include <memory>
#include <utility>

#include "net/stream.h"

namespace testsupport {

std::pair<std::unique_ptr<net::Stream>, std::unique_ptr<net::Stream>> MakeStreamPair();

}  // namespace testsupport
