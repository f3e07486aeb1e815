#pragma once
// The client side of the HTTP upgrade: the request text, the key and the
// expected accept value. Shared with the test relay, which computes the
// accept value of the keys it receives.

#include <string>
#include <string_view>

#include "ws/url.h"

namespace ws {

// 16 random bytes in standard Base64 (24 characters).
std::string MakeKey();

// Base64 of SHA-1 over the key followed by the protocol's fixed GUID.
std::string AcceptKey(std::string_view key);

// The whole upgrade request; no headers beyond the five the protocol needs.
std::string UpgradeRequest(const Url& url, std::string_view key);

}  // namespace ws
