#pragma once
// Outgoing connections: TCP with a connect timeout and 30 s keep-alive, and
// TLS 1.2+ over such a stream. Backends: POSIX sockets + OpenSSL on Linux,
// Winsock + SChannel on Windows.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "net/stream.h"

namespace net {

// Connects to host:port (host may be a name or an IPv4/IPv6 literal without
// brackets) within `timeout`, and enables TCP keep-alive every 30 s.
base::Result<std::unique_ptr<Stream>> DialTcp(const std::string& host, std::uint16_t port,
                                              std::chrono::milliseconds timeout);

struct TlsConfig {
  // Sent as SNI and, under standard verification, checked against the
  // certificate. Must not be empty for standard verification.
  std::string server_name;

  // Empty: standard verification (chain to the system's trusted roots and
  // the host name). Set: standard verification is off and this check decides
  // instead; it gets the leaf certificate's DER (empty if the server sent
  // none) and returns an error to refuse the connection.
  std::function<base::Error(ConstBuffer leaf_der)> verify_leaf;

  // Extra trusted roots as PEM text, added to the system's (tests only).
  std::string extra_root_pem;
};

// Performs the client handshake over `transport` (TLS 1.2 or newer) before
// `deadline`. On success the returned stream owns the transport.
base::Result<std::unique_ptr<Stream>> ClientTls(std::unique_ptr<Stream> transport, const TlsConfig& config,
                                                Clock::time_point deadline);

}  // namespace net
