#pragma once
// How Dial reaches a server. Conn::Dial uses the network layer; tests put an
// in-memory stream in its place to see the dial address, the TLS settings and
// the bytes of the handshake. With `find_proxy` set, a target that has a proxy
// is reached through a CONNECT tunnel (proxy_tunnel.h).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "net/dial.h"
#include "net/proxy_source.h"
#include "net/stream.h"
#include "ws/conn.h"
#include "ws/proxy_tunnel.h"

namespace ws {

struct Transport {
  std::function<base::Result<std::unique_ptr<net::Stream>>(const std::string& host, std::uint16_t port,
                                                           std::chrono::milliseconds timeout)>
      dial_tcp;
  std::function<base::Result<std::unique_ptr<net::Stream>>(std::unique_ptr<net::Stream> transport,
                                                           const net::TlsConfig& config,
                                                           net::Clock::time_point deadline)>
      client_tls;
  // The proxy for a `scheme` connection to `host`:`port`, or none to connect
  // directly. Empty: always direct. Asked before the dial's deadline starts;
  // it must bound itself (WithSystemProxy gives it kProxyLookupBudget).
  std::function<std::optional<net::ProxyServer>(const std::string& scheme, const std::string& host,
                                                std::uint16_t port)>
      find_proxy;
  // Starts a Negotiate/NTLM exchange when a proxy asks (may be empty).
  ProxyAuthFunc proxy_auth;

  // TCP and TLS of the network layer, always direct.
  static Transport Network();
  // The same, through the proxy that the system's settings of `source` name.
  static Transport WithSystemProxy(net::ProxySource source);
};

// How long automatic proxy detection or a proxy script may take per dial.
inline constexpr std::chrono::milliseconds kProxyLookupBudget{5000};

// Conn::Dial over `transport`.
base::Result<std::unique_ptr<Conn>> DialOver(const Transport& transport, std::string_view url,
                                             const net::TlsConfig* tls, std::chrono::milliseconds timeout);

}  // namespace ws
