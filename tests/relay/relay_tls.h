#pragma once
// The server side of TLS for the relay: OpenSSL on Linux; the Windows build
// of the relay serves plain connections only.

#include <memory>
#include <string>

#include "base/error.h"
#include "net/stream.h"
#include "support/test_cert.h"

namespace relay {

base::Result<std::unique_ptr<net::Stream>> AcceptTls(std::unique_ptr<net::Stream> transport,
                                                     const testsupport::TestCertificate& certificate,
                                                     net::Clock::time_point deadline, std::string* server_name);

}  // namespace relay
