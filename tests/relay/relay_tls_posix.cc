/*
 * Hands the accepted transport, certificate, deadline and server-name output to
 * testsupport::ServerTls and returns its result unchanged.
 */
#include "relay/relay_tls.h"

#include "support/tls_server.h"

namespace relay {

base::Result<std::unique_ptr<net::Stream>> AcceptTls(std::unique_ptr<net::Stream> transport,
                                                     const testsupport::TestCertificate& certificate,
                                                     net::Clock::time_point deadline, std::string* server_name) {
  return testsupport::ServerTls(std::move(transport), certificate, deadline, server_name);
}

}  // namespace relay
