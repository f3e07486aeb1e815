#pragma once
// Server side of TLS for the test relay (Linux/OpenSSL only): wraps an
// accepted stream and performs the handshake with the given certificate.
// `server_name`, if given, receives the name the client sent (SNI; empty if
// none).

#include <memory>
#include <string>

#include "base/error.h"
#include "net/stream.h"
#include "net/tls_openssl.h"
#include "support/test_cert.h"

namespace testsupport {

struct ServerTlsOptions {
  // TLS 1.2 at most, and no session tickets or cache: every handshake on the
  // connection, a renegotiation too, is a full one with the certificate.
  bool tls12_full_handshakes = false;
};

// The same with the OpenSSL stream itself, for tests that drive the SSL
// (renegotiation) after the handshake.
base::Result<std::unique_ptr<net::OpenSslStream>> ServerOpenSsl(std::unique_ptr<net::Stream> transport,
                                                                const TestCertificate& certificate,
                                                                net::Clock::time_point deadline,
                                                                const ServerTlsOptions& options = {});

base::Result<std::unique_ptr<net::Stream>> ServerTls(std::unique_ptr<net::Stream> transport,
                                                     const TestCertificate& certificate,
                                                     net::Clock::time_point deadline,
                                                     std::string* server_name = nullptr);

}  // namespace testsupport
