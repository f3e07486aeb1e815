// No system proxy settings outside Windows: every dial is direct, and a
// proxy's request for Negotiate or NTLM cannot be answered.

#include "net/proxy_auth.h"
#include "net/proxy_source.h"

namespace net {

std::optional<ProxyServer> SystemProxyFor(ProxySource, std::string_view, const std::string&, std::uint16_t,
                                          std::chrono::milliseconds) {
  return std::nullopt;
}

base::Result<std::unique_ptr<ProxyAuth>> SystemProxyAuth(const std::string& scheme, const std::string&) {
  return base::Error("Anmeldung mit " + scheme + " hier nicht möglich");
}

}  // namespace net
