#pragma once
// How Dial reaches a server. Conn::Dial uses the network layer; tests put an
// in-memory stream in its place to see the dial address, the TLS settings and
// the bytes of the handshake.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "net/dial.h"
#include "net/stream.h"
#include "ws/conn.h"

namespace ws {

struct Transport {
  std::function<base::Result<std::unique_ptr<net::Stream>>(const std::string& host, std::uint16_t port,
                                                           std::chrono::milliseconds timeout)>
      dial_tcp;
  std::function<base::Result<std::unique_ptr<net::Stream>>(std::unique_ptr<net::Stream> transport,
                                                           const net::TlsConfig& config,
                                                           net::Clock::time_point deadline)>
      client_tls;

  // TCP and TLS of the network layer.
  static Transport Network();
};

// Conn::Dial over `transport`.
base::Result<std::unique_ptr<Conn>> DialOver(const Transport& transport, std::string_view url,
                                             const net::TlsConfig* tls, std::chrono::milliseconds timeout);

}  // namespace ws
