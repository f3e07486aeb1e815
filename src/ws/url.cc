/*
 * Splits an absolute or relative URL text into the fields of Url and rebuilds the request target
 * from them. ParseUrl cuts off the fragment at the first '#', and Parse rejects control bytes,
 * takes the scheme, splits off the query, and then keeps either an opaque part or an authority and
 * a path. ParseAuthority and ParseHost check the userinfo, the port and the IPv6 zone. Unescape,
 * Escape and ShouldEscape share Mode, which picks the escaping rules of each part. The accessors
 * split host again on each call, and EscapedPath prefers raw_path only while it still decodes to
 * path.
 */
#include "ws/url.h"

#include <optional>

#include "text/quote.h"

namespace ws {
namespace {

enum class Mode { kPath, kHost, kZone, kUserPassword, kFragment };

bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int Unhex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Only called after IsHex accepted c, so any byte past the first two ranges is 'A' to 'F'.
  return c - 'A' + 10;
}

// Whether `c` must be percent-escaped in the given part of a URL.
bool ShouldEscape(unsigned char c, Mode mode) {
  if (IsAlnum(c)) return false;
  // Hosts and zones keep sub-delimiters, ':', brackets and '<', '>', '"' as written.
  if (mode == Mode::kHost || mode == Mode::kZone) {
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    // Reserved bytes: a path escapes only '?', userinfo escapes '@', '/', '?' and ':', a fragment
    // escapes none, and a host or zone escapes whatever the earlier switch let through, such as
    // '/', '?' and '@'.
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
      switch (mode) {
        case Mode::kPath: return c == '?';
        case Mode::kUserPassword: return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::kFragment: return false;
        default: return true;
      }
    default:
      break;
  }
  if (mode == Mode::kFragment) {
    switch (c) {
      case '!': case '(': case ')': case '*': return false;
      default: break;
    }
  }
  // Everything else, including '%' and any byte of 0x80 or more, is escaped, so Escape turns '%'
  // into "%25".
  return true;
}

struct Failure {
  std::string reason;
};

std::optional<Failure> EscapeError(std::string_view s) { return Failure{"invalid URL escape " + text::Quote(s)}; }

// Decodes percent escapes; refuses malformed escapes and, in host names,
// characters that a host may not contain.
std::optional<Failure> Unescape(std::string_view s, Mode mode, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      // Needs two hex digits: for "a%4", i=1 and i+2=3 is not below size 3, so the error quotes
      // "%4".
      if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return EscapeError(s.substr(i, 3));
      const std::string_view escape = s.substr(i, 3);
      // In hosts only escapes of bytes 0x80 and up are accepted, plus "%25": "%C3" passes and
      // "%41" fails.
      if (mode == Mode::kHost && Unhex(s[i + 1]) < 8 && escape != "%25") return EscapeError(escape);
      const int v = Unhex(s[i + 1]) << 4 | Unhex(s[i + 2]);
      // Within a zone the decoded byte must be one a host may keep, or a space or '%': "%2F"
      // decodes to '/', which a host must escape, so it fails.
      if (mode == Mode::kZone && escape != "%25" && v != ' ' &&
          ShouldEscape(static_cast<unsigned char>(v), Mode::kHost)) {
        return EscapeError(escape);
      }
      out += static_cast<char>(v);
      i += 3;
      continue;
    }
    // Unescaped bytes of 0x80 and up pass into host names unchecked; ASCII such as a space fails.
    if ((mode == Mode::kHost || mode == Mode::kZone) && c < 0x80 && ShouldEscape(c, mode)) {
      return Failure{"invalid character " + text::Quote(s.substr(i, 1)) + " in host name"};
    }
    out += static_cast<char>(c);
    ++i;
  }
  return std::nullopt;
}

std::string Escape(std::string_view s, Mode mode) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (ShouldEscape(c, mode)) {
      out += '%';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

// Accepts sub-delimiters, '@', brackets and '%' even where the mode would escape them; any other
// byte the mode escapes means the text is not a valid encoding.
bool ValidEncoded(std::string_view s, Mode mode) {
  for (const char ch : s) {
    switch (ch) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '@': case '[': case ']': case '%':
        break;
      default:
        if (ShouldEscape(static_cast<unsigned char>(ch), mode)) return false;
    }
  }
  return true;
}

// An empty text or a lone ":" counts as a valid (empty) port; ":8080" passes and ":http" fails.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (const char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool ValidUserinfo(std::string_view s) {
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsAlnum(c)) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
      case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

// For "[fe80::1%25eth0]:80" the three pieces decode in turn as host, zone and host, giving
// "[fe80::1%eth0]:80". A bracketed host without a zone falls through to the final Unescape.
std::optional<Failure> ParseHost(std::string_view host, std::string& out) {
  if (!host.empty() && host[0] == '[') {
    const std::size_t close = host.rfind(']');
    if (close == std::string_view::npos) return Failure{"missing ']' in host"};
    const std::string_view colon_port = host.substr(close + 1);
    if (!ValidOptionalPort(colon_port)) return Failure{"invalid port " + text::Quote(colon_port) + " after host"};
    const std::size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      std::string part;
      if (auto f = Unescape(host.substr(0, zone), Mode::kHost, part)) return f;
      out = part;
      if (auto f = Unescape(host.substr(zone, close - zone), Mode::kZone, part)) return f;
      out += part;
      if (auto f = Unescape(host.substr(close), Mode::kHost, part)) return f;
      out += part;
      return std::nullopt;
    }
  } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    const std::string_view colon_port = host.substr(colon);
    if (!ValidOptionalPort(colon_port)) return Failure{"invalid port " + text::Quote(colon_port) + " after host"};
  }
  return Unescape(host, Mode::kHost, out);
}

std::optional<Failure> ParseAuthority(std::string_view authority, Url& url) {
  // The last '@' separates userinfo from the host, so "a@b@h" has userinfo "a@b".
  const std::size_t at = authority.rfind('@');
  const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (auto f = ParseHost(host, url.host)) return f;
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) return Failure{"net/url: invalid userinfo"};
  // The first ':' splits name and password; user holds both decoded, joined again by ':'.
  const std::size_t colon = userinfo.find(':');
  std::string name;
  if (auto f = Unescape(userinfo.substr(0, colon), Mode::kUserPassword, name)) return f;
  url.user = name;
  if (colon != std::string_view::npos) {
    std::string password;
    if (auto f = Unescape(userinfo.substr(colon + 1), Mode::kUserPassword, password)) return f;
    url.user += ":" + password;
  }
  return std::nullopt;
}

std::optional<Failure> SetPath(std::string_view p, Url& url) {
  if (auto f = Unescape(p, Mode::kPath, url.path)) return f;
  // "/a%2Fb" decodes to "/a/b", which escapes back differently, so raw_path keeps "/a%2Fb";
  // "/a%20b" escapes back unchanged, so raw_path is cleared.
  if (Escape(url.path, Mode::kPath) == p) {
    url.raw_path.clear();
  } else {
    url.raw_path = p;
  }
  return std::nullopt;
}

std::optional<Failure> Parse(std::string_view raw, Url& url) {
  for (const char ch : raw) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return Failure{"net/url: invalid control character in URL"};
  }
  if (raw == "*") {
    url.path.push_back('*');
    return std::nullopt;
  }

  // Scheme: a letter, then letters, digits, '+', '-' or '.', up to ':'.
  std::string_view rest = raw;
  // A leading digit, '+', '-' or '.' or any other byte before a ':' means no scheme; then rest
  // stays the whole text.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Failure{"missing protocol scheme"};
      url.scheme.assign(raw.substr(0, i));
      rest = raw.substr(i + 1);
    }
    break;
  }
  for (char& c : url.scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }

  const std::size_t question = rest.find('?');
  if (!rest.empty() && rest.back() == '?' && question == rest.size() - 1) {
    url.force_query = true;
    rest.remove_suffix(1);
  } else if (question != std::string_view::npos) {
    url.raw_query.assign(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }

  // Without a leading '/', a URL with a scheme is opaque ("ws:foo" gives "foo"); without a scheme,
  // a colon in the first segment, as in "1a:b", is an error.
  if (rest.empty() || rest[0] != '/') {
    if (!url.scheme.empty()) {
      url.opaque.assign(rest);
      return std::nullopt;
    }
    const std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) {
      return Failure{"first path segment in URL cannot contain colon"};
    }
  }

  // Without a scheme "///x" stays a path; the authority runs to the first '/' after "//", and with
  // no '/' the path is empty.
  if (rest.starts_with("//") && (!url.scheme.empty() || !rest.starts_with("///"))) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (const std::size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (auto f = ParseAuthority(authority, url)) return f;
  }
  return SetPath(rest, url);
}

// Splits "host:port" where the port is all digits; strips IPv6 brackets.
void SplitHostPort(std::string_view host_port, std::string_view& host, std::string_view& port) {
  // The port is split off only when the last colon is followed by digits alone: "[::1]:80" gives
  // "::1" and "80", while "[::1]" gives "::1" and no port.
  host = host_port;
  port = {};
  const std::size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && ValidOptionalPort(host.substr(colon))) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
}

}  // namespace

std::string Url::Hostname() const {
  std::string_view h, p;
  SplitHostPort(host, h, p);
  return std::string(h);
}

std::string Url::Port() const {
  std::string_view h, p;
  SplitHostPort(host, h, p);
  return std::string(p);
}

std::string Url::EscapedPath() const {
  // raw_path is used only if it is a valid encoding that still decodes to path, so a path changed
  // later is escaped afresh.
  if (!raw_path.empty() && ValidEncoded(raw_path, Mode::kPath)) {
    std::string p;
    if (!Unescape(raw_path, Mode::kPath, p) && p == path) return raw_path;
  }
  // Escaping would turn "*" into "%2A".
  if (path == "*") return "*";
  return Escape(path, Mode::kPath);
}

std::string Url::RequestUri() const {
  std::string result = opaque;
  if (result.empty()) {
    result = EscapedPath();
    if (result.empty()) result.push_back('/');
  } else if (result.starts_with("//")) {
    result = scheme + ":" + result;
  }
  if (force_query || !raw_query.empty()) result += "?" + raw_query;
  return result;
}

base::Result<Url> ParseUrl(std::string_view raw) {
  // Errors from the main part quote the text before '#'; fragment errors quote the whole input.
  const std::size_t hash = raw.find('#');
  const std::string_view without_fragment = raw.substr(0, hash);
  Url url;
  if (auto f = Parse(without_fragment, url)) {
    return base::Error("parse " + text::Quote(without_fragment) + ": " + f->reason);
  }
  if (hash != std::string_view::npos) {
    // Fragment decoding checks only that each escape is well formed.
    if (auto f = Unescape(raw.substr(hash + 1), Mode::kFragment, url.fragment)) {
      return base::Error("parse " + text::Quote(raw) + ": " + f->reason);
    }
  }
  return url;
}

}  // namespace ws
