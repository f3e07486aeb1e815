/*
 * Decides which HTTP proxy, if any, a connection should use, from proxy and bypass lists. ProxyFor
 * checks the bypass list first. It then picks the entry for the request scheme, or else the first
 * entry without a scheme. UserProxyChooser tries automatic resolution first and falls back to the
 * manual settings. After a failed resolution it pauses automatic attempts for pause_. Parsing
 * works on string_views into the caller's text, and case folding covers ASCII letters only.
 */
#include "net/proxy_settings.h"

#include <algorithm>
#include <vector>

namespace net {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualFold(std::string_view a, std::string_view b) {
  // The four-iterator std::equal also requires equal lengths, so "http" does not match "https".
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return Lower(x) == Lower(y); });
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::vector<std::string_view> Split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // i runs one past the end so the last part is flushed. Empty parts from adjacent separators are
  // dropped, so "a;;b " gives "a" and "b".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
      if (i > start) parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// WinHTTP's lists name the scheme of the request, not of our URL.
std::string_view RequestScheme(std::string_view scheme) { return EqualFold(scheme, "wss") ? "https" : "http"; }

// Cuts "scheme://" off the front; returns the scheme (empty without one).
std::string_view TakeUrlScheme(std::string_view& entry) {
  const std::size_t at = entry.find("://");
  if (at == std::string_view::npos) return {};
  const std::string_view scheme = entry.substr(0, at);
  // The extra 3 characters skip the "://" itself.
  entry.remove_prefix(at + 3);
  return scheme;
}

// Splits "host", "host:port", "[v6]" or "[v6]:port"; a trailing "/" (URL
// form) is dropped. `port` stays empty without one. False when malformed.
bool SplitHostPort(std::string_view entry, std::string_view& host, std::string_view& port) {
  while (!entry.empty() && entry.back() == '/') entry.remove_suffix(1);
  port = {};
  if (!entry.empty() && entry.front() == '[') {
    const std::size_t close = entry.find(']');
    if (close == std::string_view::npos) return false;
    host = entry.substr(1, close - 1);
    const std::string_view rest = entry.substr(close + 1);
    if (rest.empty()) return !host.empty();
    if (rest.front() != ':') return false;
    port = rest.substr(1);
    return !host.empty() && !port.empty();
  }
  const std::size_t colon = entry.rfind(':');
  // More than one colon without brackets is taken as a bare IPv6 literal with no port, for example
  // "::1".
  if (colon != std::string_view::npos && entry.find(':') != colon) {
    host = entry;  // a bare IPv6 literal
    return true;
  }
  // When there is no colon, substr(0, npos) keeps the whole entry as the host.
  host = entry.substr(0, colon);
  if (colon == std::string_view::npos) return !host.empty();
  port = entry.substr(colon + 1);
  return !host.empty() && !port.empty();
}

std::optional<std::uint16_t> ParsePort(std::string_view text) {
  // At most five digits are accepted, so value stays within 99999 and cannot overflow.
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  // Port 0 is refused, as are values above 65535.
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<ProxyServer> ParseProxyEntry(std::string_view entry) {
  const std::string_view url_scheme = TakeUrlScheme(entry);
  // Only plain HTTP proxies: a TLS or SOCKS proxy speaks something else.
  if (!url_scheme.empty() && !EqualFold(url_scheme, "http")) return std::nullopt;
  std::string_view host, port;
  if (!SplitHostPort(entry, host, port)) return std::nullopt;
  ProxyServer server{std::string(host), 80};
  if (!port.empty()) {
    const auto value = ParsePort(port);
    if (!value) return std::nullopt;
    server.port = *value;
  }
  return server;
}

// '*' stands for any run of characters; everything else compares without
// regard to case.
bool GlobMatch(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  // A greedy match that remembers only the last star. On a mismatch, that star absorbs one more
  // text character and matching resumes. For "*.corp" against "a.b.corp", the star grows past "a"
  // and then "a.b" before ".corp" matches.
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && Lower(pattern[p]) == Lower(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match an empty remainder, so "a*" matches "a".
  return p == pattern.size();
}

bool BypassEntryMatches(std::string_view entry, std::string_view scheme, std::string_view host, std::uint16_t port) {
  // "<local>" matches plain host names only: non-empty, with no dot and no colon, which excludes
  // IPv4 and IPv6 literals.
  if (EqualFold(entry, "<local>")) {
    return !host.empty() && host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos;
  }
  // Split never yields empty entries, so front() always has a character here.
  if (entry.front() == '<') return false;  // "<-loopback>" and other markers
  const std::string_view entry_scheme = TakeUrlScheme(entry);
  // A scheme prefix in a bypass entry must name the request scheme, which means "https" for wss.
  if (!entry_scheme.empty() && !EqualFold(entry_scheme, RequestScheme(scheme))) return false;
  std::string_view pattern, port_text;
  if (!SplitHostPort(entry, pattern, port_text)) return false;
  // With no port, or a port of "*", the entry matches any port.
  if (!port_text.empty() && port_text != "*") {
    const auto value = ParsePort(port_text);
    if (!value || *value != port) return false;
  }
  return GlobMatch(pattern, host);
}

}  // namespace

std::string ProxyServer::Address() const {
  // A colon marks an IPv6 literal, which needs brackets before the port: host ::1 with port 8080
  // gives "[::1]:8080".
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<ProxyServer> PickProxy(std::string_view list, std::string_view scheme) {
  const std::string_view wanted = RequestScheme(scheme);
  std::optional<ProxyServer> generic;
  for (std::string_view entry : Split(list, "; \t\r\n")) {
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) {
      // Only the first parsable scheme-less entry is kept. If an entry fails to parse, generic
      // stays empty and the next one is tried.
      if (!generic) generic = ParseProxyEntry(entry);
      continue;
    }
    if (!EqualFold(entry.substr(0, eq), wanted)) continue;
    // A scheme entry that fails to parse does not end the search. For "a:1;https=b:2", wss gives
    // b:2 and ws gives a:1.
    if (auto server = ParseProxyEntry(entry.substr(eq + 1))) return server;
  }
  return generic;
}

bool Bypassed(std::string_view bypass, std::string_view scheme, std::string_view host, std::uint16_t port) {
  // Unlike the proxy list, the bypass list also accepts commas as separators.
  const std::vector<std::string_view> entries = Split(bypass, ";, \t\r\n");
  return std::any_of(entries.begin(), entries.end(),
                     [&](std::string_view entry) { return BypassEntryMatches(entry, scheme, host, port); });
}

std::optional<ProxyServer> ProxyFor(const ProxySettings& settings, std::string_view scheme, std::string_view host,
                                    std::uint16_t port) {
  // An empty proxy list, or one that is all whitespace, means a direct connection.
  if (std::all_of(settings.proxy.begin(), settings.proxy.end(), IsSpace)) return std::nullopt;
  // The bypass list is checked before any proxy is picked.
  if (Bypassed(settings.bypass, scheme, host, port)) return std::nullopt;
  return PickProxy(settings.proxy, scheme);
}

std::string ResolverUrl(std::string_view scheme, std::string_view host, std::uint16_t port) {
  const bool v6 = host.find(':') != std::string_view::npos;
  std::string url(RequestScheme(scheme));
  url += "://";
  url += v6 ? "[" + std::string(host) + "]" : std::string(host);
  url += ":" + std::to_string(port) + "/";
  return url;
}

std::optional<ProxyServer> UserProxyChooser::Choose(const UserProxySettings& settings, const AutoProxyResolver& resolve,
                                                    std::string_view scheme, std::string_view host, std::uint16_t port,
                                                    Clock::time_point now) {
  const bool wants_auto = settings.auto_detect || !settings.auto_config_url.empty();
  // After a failed automatic lookup, further attempts are skipped until pause_ has passed since
  // auto_failed_at_.
  const bool paused = auto_failed_at_ && now - *auto_failed_at_ < pause_;
  // An empty resolve callable means the manual settings are used.
  if (wants_auto && !paused && resolve) {
    // A found result clears the failure time and decides on its own, even when it means a direct
    // connection. A nullopt result records now and falls through to the manual settings.
    if (std::optional<ProxySettings> found = resolve(settings)) {
      auto_failed_at_.reset();
      return ProxyFor(*found, scheme, host, port);
    }
    auto_failed_at_ = now;
  }
  return ProxyFor(settings.manual, scheme, host, port);
}

}  // namespace net
