#pragma once
// A tunnel to the relay through an HTTP proxy: CONNECT host:port, answered
// with Negotiate or NTLM when the proxy asks (407), all before one deadline.
// What comes back is the tunnel as a stream; the TLS handshake, the server
// name, the pin and the upgrade on top of it stay those of the relay.
//
// Errors name the proxy: "proxy 10.0.0.8:3128: Tunnel abgelehnt (403 Forbidden)".

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "net/proxy_auth.h"
#include "net/proxy_settings.h"
#include "net/stream.h"

namespace ws {

using TcpDialFunc = std::function<base::Result<std::unique_ptr<net::Stream>>(
    const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout)>;
using ProxyAuthFunc = std::function<base::Result<std::unique_ptr<net::ProxyAuth>>(const std::string& scheme,
                                                                                  const std::string& proxy_host)>;

// At most this many CONNECT requests per dial (one plain, the rest with
// credentials): enough for Negotiate and NTLM, and a proxy that keeps asking
// cannot keep the dial going.
inline constexpr int kMaxProxyRequests = 4;

// Opens the tunnel through `proxy` to `host`:`port`. `dial` reaches the proxy
// (again, when the proxy closes after a 407); `auth` starts an exchange when
// the proxy asks for one (may be empty: then a 407 ends the dial). Bytes
// that arrived behind the proxy's answer are the first the stream returns.
base::Result<std::unique_ptr<net::Stream>> OpenTunnel(const TcpDialFunc& dial, const ProxyAuthFunc& auth,
                                                      const net::ProxyServer& proxy, const std::string& host,
                                                      std::uint16_t port, net::Clock::time_point deadline);

}  // namespace ws
