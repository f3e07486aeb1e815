#pragma once
// Where the process takes its proxy from. The service and its agent use the
// machine's WinHTTP setting (what "netsh winhttp set proxy" writes); the
// window uses the signed-in user's Internet Options, with automatic
// detection and a configuration script. Elsewhere than on Windows there is
// no system proxy and every dial is direct.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/proxy_settings.h"

namespace net {

enum class ProxySource {
  kMachine,  // WinHttpGetDefaultProxyConfiguration
  kUser,     // WinHttpGetIEProxyConfigForCurrentUser (+ WinHttpGetProxyForUrl)
};

// The proxy for a `scheme` ("ws"/"wss") connection to `host`:`port`, or none
// for a direct one (also when the settings cannot be read). Automatic
// resolution gives up after `budget`. Thread-safe.
std::optional<ProxyServer> SystemProxyFor(ProxySource source, std::string_view scheme, const std::string& host,
                                          std::uint16_t port, std::chrono::milliseconds budget);

}  // namespace net
