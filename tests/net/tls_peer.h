#pragma once
// The TLS servers the network tests talk to. On Linux they run in this
// process; the Windows build finds them in a native relay program started
// beside the tests, described by the environment variable VELMORA_RELAY:
//   "tls_echo=<port>;tls_sni=<port>;sha256=<hex>;name=<host name>;cert=<PEM file>"
// (tls_sni and cert are optional; a cert path starting with "/" is read from
// Wine's Z: drive).

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"

namespace nettest {

struct TlsPeerInfo {
  std::string host = "127.0.0.1";  // where to dial
  std::uint16_t echo_port = 0;     // echoes every byte
  std::uint16_t sni_port = 0;      // sends the client's SNI and "\n", then closes; 0: not offered
  std::string name;                // host name in the certificate
  std::string sha256_hex;          // SHA-256 of the certificate's DER, lowercase hex
  std::string cert_pem;            // the certificate; empty when unknown
};

class TlsPeer {
 public:
  virtual ~TlsPeer() = default;
  virtual const TlsPeerInfo& Info() const = 0;
};

// Fails (the tests then skip) when no peer is available.
base::Result<std::unique_ptr<TlsPeer>> StartTlsPeer();

}  // namespace nettest
