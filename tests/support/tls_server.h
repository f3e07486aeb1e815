#pragma once
// Server side of TLS for the test relay (Linux/OpenSSL only): wraps an
// accepted stream and performs the handshake with the given certificate.
// `server_name`, if given, receives the name the client sent (SNI; empty if
// none).

#include <memory>
#include <string>

#include "base/error.h"
#include "net/stream.h"
#include "support/test_cert.h"

namespace testsupport {

base::Result<std::unique_ptr<net::Stream>> ServerTls(std::unique_ptr<net::Stream> transport,
                                                     const TestCertificate& certificate,
                                                     net::Clock::time_point deadline,
                                                     std::string* server_name = nullptr);

}  // namespace testsupport
