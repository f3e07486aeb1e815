#pragma once
// Internal to the network layer and its test helpers: turns an already
// connected OS socket into a net::Stream, so that accepted and dialled
// connections share one implementation per backend.

#include <cstdint>
#include <memory>

#include "net/stream.h"

namespace net {

#ifdef _WIN32
using NativeSocket = std::uintptr_t;  // SOCKET
#else
using NativeSocket = int;  // file descriptor
#endif

// Takes ownership of a connected stream socket in any blocking mode (the
// backend switches it to what it needs) and closes it when the stream is
// destroyed. Never fails; errors show up on the first Read or Write.
std::unique_ptr<Stream> WrapSocket(NativeSocket socket);

}  // namespace net
