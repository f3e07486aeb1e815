/*
 * Refuses every TLS accept with an error and ignores all arguments, so the transport it was given
 * is released when the call returns.
 */
#include "relay/relay_tls.h"

namespace relay {

base::Result<std::unique_ptr<net::Stream>> AcceptTls(std::unique_ptr<net::Stream>,
                                                     const testsupport::TestCertificate&, net::Clock::time_point,
                                                     std::string*) {
  return base::Error("relay: TLS is served by the native velmora_relay only");
}

}  // namespace relay
