#pragma once
// The system's proxy settings as WinHTTP hands them out (a proxy list and a
// bypass list, both text), and the rules that pick the proxy for one relay
// URL. Portable, so the rules are tested natively; proxy_source_win.cc only
// asks Windows for the text.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace net {

struct ProxyServer {
  std::string host;  // name or IP literal, without brackets
  std::uint16_t port = 0;

  // "host:port", an IPv6 literal in brackets.
  std::string Address() const;
  bool operator==(const ProxyServer&) const = default;
};

// One source's answer, as text in WinHTTP's forms.
struct ProxySettings {
  // Entries apart by ';' or white space: "host:port", "http://host:port",
  // or per scheme "http=host:port;https=host:port". A missing port is 80.
  std::string proxy;
  // Entries apart by ';', ',' or white space: "<local>" (names without a
  // dot), host patterns with '*' wildcards ("*.corp.example", "10.*"),
  // each optionally with "scheme://" in front and ":port" behind.
  std::string bypass;
};

// The proxy of `list` that serves a URL of `scheme` ("ws" or "wss", which
// WinHTTP's lists call "http" and "https"): the first entry for that scheme,
// else the first entry without a scheme. SOCKS entries and proxies that
// would need TLS themselves are skipped. None when nothing fits.
std::optional<ProxyServer> PickProxy(std::string_view list, std::string_view scheme);

// Whether a connection to `host`:`port` for `scheme` skips the proxy.
// Host names compare without regard to case.
bool Bypassed(std::string_view bypass, std::string_view scheme, std::string_view host, std::uint16_t port);

// The proxy for the target, or none for a direct connection.
std::optional<ProxyServer> ProxyFor(const ProxySettings& settings, std::string_view scheme, std::string_view host,
                                    std::uint16_t port);

// The URL that a proxy script or WinHTTP's resolver is asked about:
// "https://host:port/" for wss, "http://host:port/" for ws.
std::string ResolverUrl(std::string_view scheme, std::string_view host, std::uint16_t port);

// The current user's settings (window mode): automatic detection and a
// configuration script come first, the manual list only when they find
// nothing to say.
struct UserProxySettings {
  bool auto_detect = false;
  std::string auto_config_url;  // empty: no script
  ProxySettings manual;
};

// Automatic resolution for the URL: the settings it found (an empty proxy
// list means direct), or none when detection or the script failed.
using AutoProxyResolver = std::function<std::optional<ProxySettings>(const UserProxySettings&)>;

// The user's proxy for the target. A failed automatic resolution is not
// asked again for `pause` (detection can take seconds when there is nothing
// to find); meanwhile, and after a failure, the manual list decides.
// Thread-compatible; one per process.
class UserProxyChooser {
 public:
  using Clock = std::chrono::steady_clock;
  explicit UserProxyChooser(std::chrono::milliseconds pause = std::chrono::minutes(10)) : pause_(pause) {}

  std::optional<ProxyServer> Choose(const UserProxySettings& settings, const AutoProxyResolver& resolve,
                                    std::string_view scheme, std::string_view host, std::uint16_t port,
                                    Clock::time_point now);

 private:
  std::chrono::milliseconds pause_;
  std::optional<Clock::time_point> auto_failed_at_;
};

}  // namespace net
