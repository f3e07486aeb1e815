#pragma once
// Authentication at a proxy that answers 407: one Negotiate or NTLM exchange
// with the process's own logon (the machine account for the service). The
// Windows implementation uses SSPI (proxy_auth_win.cc); elsewhere there is
// none and a 407 ends the dial.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace net {

class ProxyAuth {
 public:
  virtual ~ProxyAuth() = default;
  // The next token to send, made from the proxy's challenge token (empty
  // for the first step). An empty result means the exchange has nothing
  // more to say.
  virtual base::Result<std::vector<std::uint8_t>> Step(std::span<const std::uint8_t> challenge) = 0;
};

// A new exchange for `scheme` ("Negotiate" or "NTLM") with the proxy
// `proxy_host` (the Kerberos service is "HTTP/<proxy_host>").
base::Result<std::unique_ptr<ProxyAuth>> SystemProxyAuth(const std::string& scheme, const std::string& proxy_host);

}  // namespace net
