#pragma once
// Winsock start-up: once per process, thread-safe. The library is never
// cleaned up; sockets may live until the process ends.

#include "base/error.h"

namespace net::win {

// Returns the error of the first (only) WSAStartup call on every call.
base::Error StartWinsock();

}  // namespace net::win
