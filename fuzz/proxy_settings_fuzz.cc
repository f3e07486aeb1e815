// The proxy and bypass lists of the system's settings on arbitrary text:
// the input is split at its first NUL into the proxy list and the bypass
// list; the relay's host is the bypass list's first 40 bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/proxy_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  net::ProxySettings settings;
  settings.proxy = std::string(input.substr(0, nul));
  if (nul != std::string_view::npos) settings.bypass = std::string(input.substr(nul + 1));
  const std::string host = settings.bypass.substr(0, 40);
  for (const char* scheme : {"ws", "wss"}) {
    const auto proxy = net::ProxyFor(settings, scheme, host, 443);
    if (proxy && (proxy->port == 0 || proxy->host.empty())) __builtin_trap();
    (void)net::Bypassed(settings.bypass, scheme, host, 443);
    (void)net::PickProxy(settings.proxy, scheme);
  }
  return 0;
}
