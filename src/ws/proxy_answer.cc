/*
 * Reads a proxy's reply to CONNECT and reduces it to what the tunnel code decides on: whether the
 * tunnel is open, whether to authenticate, whether the connection can be reused and how long the
 * body is. ReadProxyAnswer reuses ReadHttpResponse for the head, then KeepAlive and BodyLength
 * inspect the headers. For a 407, each Proxy-Authenticate header becomes a challenge, with
 * Negotiate and NTLM tokens decoded by DecodeBase64. Any status other than 2xx or 407 stays
 * kRefused.
 */
#include "ws/proxy_answer.h"

#include <algorithm>

#include "text/quote.h"
#include "ws/http_response.h"

namespace ws {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualFold(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// Whether the comma-separated header value lists `token`.
bool ListsToken(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (EqualFold(item, token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// The first Connection or Proxy-Connection header that names close or keep-alive decides, so
// "Connection: Upgrade, close" gives false. Without such a header, HTTP/1.0 closes and other
// versions stay open.
bool KeepAlive(const HttpResponse& resp) {
  for (const auto& [name, value] : resp.header.fields) {
    if (!EqualFold(name, "Connection") && !EqualFold(name, "Proxy-Connection")) continue;
    if (ListsToken(value, "close")) return false;
    if (ListsToken(value, "keep-alive")) return true;
  }
  return resp.proto != "HTTP/1.0";
}

std::optional<std::uint64_t> BodyLength(const HttpResponse& resp) {
  // With any Transfer-Encoding present, Content-Length does not give the body's length, so the
  // length is reported as unknown.
  if (resp.header.Has("Transfer-Encoding")) return std::nullopt;
  std::optional<std::uint64_t> length;
  for (const auto& [name, value] : resp.header.fields) {
    if (!EqualFold(name, "Content-Length")) continue;
    // At most 18 digits keeps n below 10^18, well inside 64 bits; an empty or non-digit value
    // makes the length unknown.
    if (value.empty() || value.size() > 18 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    std::uint64_t n = 0;
    for (const char c : value) n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Repeated Content-Length headers with equal values count as one.
    if (length && *length != n) return std::nullopt;  // disagreeing lengths: trust neither
    length = n;
  }
  return length;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) {
  // Padded Base64 always comes in groups of four. At most two trailing '=' are taken as padding; a
  // third, like any '=' earlier in the text, fails as an invalid character.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const int v = Base64Value(text[i]);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<std::uint8_t>(bits >> 16));
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  // The characters left after the last full group decide the tail. Three carry 18 bits, two bytes
  // plus two bits that must be zero; two carry 12 bits, one byte plus four zero bits; one alone
  // cannot hold a byte.
  if (count == 3) {
    if ((bits & 0x3) != 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(bits >> 10));
    out.push_back(static_cast<std::uint8_t>(bits >> 2));
  } else if (count == 2) {
    if ((bits & 0xF) != 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(bits >> 4));
  } else if (count == 1) {
    return std::nullopt;
  }
  // Empty text decodes to an empty vector.
  return out;
}

base::Result<ProxyAnswer> ReadProxyAnswer(BufferedReader& reader) {
  auto resp = ReadHttpResponse(reader);
  if (!resp.ok()) return resp.error();

  ProxyAnswer answer;
  answer.status = resp->status;
  answer.keep_alive = KeepAlive(*resp);
  answer.body_length = BodyLength(*resp);
  if (resp->status_code >= 200 && resp->status_code <= 299) {
    answer.kind = ProxyAnswer::Kind::kOpen;
    return answer;
  }
  // Any other status keeps the default kind, kRefused.
  if (resp->status_code != 407) return answer;
  answer.kind = ProxyAnswer::Kind::kAuthenticate;
  for (const auto& [name, value] : resp->header.fields) {
    if (!EqualFold(name, "Proxy-Authenticate")) continue;
    const std::size_t space = value.find(' ');
    ProxyChallenge challenge;
    // Without a space, the whole value is the scheme and there is no token.
    challenge.scheme = value.substr(0, space);
    std::string_view rest = space == std::string::npos ? std::string_view() : std::string_view(value).substr(space + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // Negotiate and NTLM carry one Base64 token; other schemes (Basic
    // realm="...") have parameters that are not ours to read.
    if ((EqualFold(challenge.scheme, "Negotiate") || EqualFold(challenge.scheme, "NTLM")) && !rest.empty()) {
      auto token = DecodeBase64(rest);
      // One malformed token fails the whole answer, not only that challenge.
      if (!token) return base::Error("malformed Proxy-Authenticate header " + text::Quote(value.substr(0, 80)));
      challenge.token = std::move(*token);
    }
    answer.challenges.push_back(std::move(challenge));
  }
  return answer;
}

}  // namespace ws
