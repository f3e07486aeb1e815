/*
 * Parses an HTTP response head from a BufferedReader. ReadHttpResponse splits the status line into
 * version, status text and numeric code, then ReadHeaderFields collects header lines up to the
 * blank line, folding continuation lines into the line before. One byte budget, starting at
 * kMaxHeadBytes, is passed by reference through every line read, so the status line and all header
 * lines share that limit. An end of stream anywhere in the head becomes an unexpected-EOF error.
 */
#include "ws/http_response.h"

#include <algorithm>

#include "text/quote.h"

namespace ws {
namespace {

base::Error HeadTooLarge() {
  return base::Error("net/http: server response headers exceeded " + std::to_string(kMaxHeadBytes) +
                     " bytes; aborted");
}

base::Error Unexpected(base::Error err) {
  // A stream that ends inside the head is not a clean end, so kEndOfStream becomes an
  // unexpected-EOF error.
  if (err.kind() == base::ErrorKind::kEndOfStream) return base::Error::EndOfStream("unexpected EOF");
  return err;
}

bool EqualFold(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Header names must be tokens, meaning visible ASCII other than the separators listed below.
bool IsTokenChar(unsigned char c) {
  if (c >= 0x80 || c <= ' ' || c == 0x7F) return false;
  switch (c) {
    case '(': case ')': case '<': case '>': case '@': case ',': case ';': case ':': case '\\':
    case '"': case '/': case '[': case ']': case '?': case '=': case '{': case '}':
      return false;
    default:
      return true;
  }
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

base::Result<std::string> ReadBoundedLine(BufferedReader& reader, std::size_t& budget) {
  auto line = reader.ReadLine(HeadTooLarge());
  if (!line.ok()) return line;
  // Each line is charged with its two line-end bytes, so a 32-character status line costs 34 of
  // the 65536 allowed.
  const std::size_t cost = line->size() + 2;
  if (cost > budget) return HeadTooLarge();
  budget -= cost;
  return line;
}

// One header line with its continuation lines (those starting with a space
// or tab), joined by single spaces. Empty at the blank line ending the head.
base::Result<std::string> ReadContinuedLine(BufferedReader& reader, std::size_t& budget) {
  auto first = ReadBoundedLine(reader, budget);
  if (!first.ok() || first->empty()) return first;
  std::string line(TrimSpace(*first));
  for (;;) {
    // A failed fill stops the folding, and the error is left for the next line read to report.
    if (reader.Fill(1)) break;  // the next read reports the failure
    const std::uint8_t c = reader.Peek()[0];
    if (c != ' ' && c != '\t') break;
    auto more = ReadBoundedLine(reader, budget);
    if (!more.ok()) return more;
    line += ' ';
    line += TrimSpace(*more);
  }
  return line;
}

bool ParseVersion(std::string_view proto) {
  if (proto == "HTTP/1.1" || proto == "HTTP/1.0") return true;
  return proto.size() == 8 && proto.starts_with("HTTP/") && proto[5] >= '0' && proto[5] <= '9' &&
         proto[6] == '.' && proto[7] >= '0' && proto[7] <= '9';
}

base::Error Malformed(std::string_view what, std::string_view value) {
  return base::Error(std::string(what) + " " + text::Quote(value));
}

}  // namespace

std::string HeaderFields::Get(std::string_view name) const {
  for (const auto& [key, value] : fields) {
    if (EqualFold(key, name)) return value;
  }
  return {};
}

bool HeaderFields::Has(std::string_view name) const {
  return std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return EqualFold(f.first, name); });
}

base::Result<HeaderFields> ReadHeaderFields(BufferedReader& reader, std::size_t& budget) {
  HeaderFields header;
  // A head whose first header line starts with whitespace has nothing to fold into, so it is
  // refused.
  if (reader.Fill(1).ok() && (reader.Peek()[0] == ' ' || reader.Peek()[0] == '\t')) {
    auto line = ReadBoundedLine(reader, budget);
    if (!line.ok()) return Unexpected(line.error());
    return base::Error("malformed MIME header initial line: " + line->substr(0, 80));
  }
  for (;;) {
    auto line = ReadContinuedLine(reader, budget);
    if (!line.ok()) return Unexpected(line.error());
    if (line->empty()) return header;
    // The line splits at the first colon, so values may contain colons: "Host: a:80" gives the
    // name "Host" and the value "a:80".
    const std::size_t colon = line->find(':');
    if (colon == std::string::npos) return base::Error("malformed MIME header: missing colon: " + text::Quote(*line));
    const std::string_view key = std::string_view(*line).substr(0, colon);
    const std::string_view value = std::string_view(*line).substr(colon + 1);
    const bool key_ok = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
      return IsTokenChar(static_cast<unsigned char>(c));
    });
    // Values may hold tabs but no other control byte. The name is checked without trimming, so a
    // space before the colon makes it fail as a token.
    const bool value_ok = std::none_of(value.begin(), value.end(), [](char ch) {
      const auto c = static_cast<unsigned char>(ch);
      return (c < ' ' && c != '\t') || c == 0x7F;
    });
    if (!key_ok || !value_ok) return base::Error("malformed MIME header line: " + *line);
    header.fields.emplace_back(std::string(key), std::string(TrimSpace(value)));
  }
}

base::Result<HttpResponse> ReadHttpResponse(BufferedReader& reader) {
  std::size_t budget = kMaxHeadBytes;
  auto line = ReadBoundedLine(reader, budget);
  if (!line.ok()) return Unexpected(line.error());

  HttpResponse resp;
  const std::size_t space = line->find(' ');
  if (space == std::string::npos) return Malformed("malformed HTTP response", *line);
  resp.proto = line->substr(0, space);
  std::string_view status = std::string_view(*line).substr(space + 1);
  while (!status.empty() && status.front() == ' ') status.remove_prefix(1);
  resp.status = status;

  // For example, "HTTP/1.1 101 Switching Protocols" gives proto "HTTP/1.1", status "101 Switching
  // Protocols", code "101" and status_code 101.
  const std::string_view code = status.substr(0, status.find(' '));
  if (code.size() != 3) return Malformed("malformed HTTP status code", code);
  std::string_view digits = code;
  // A leading plus is accepted, so "+99" is three characters long and parses as 99.
  if (digits.front() == '+') digits.remove_prefix(1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return Malformed("malformed HTTP status code", code);
  }
  resp.status_code = 0;
  for (const char c : digits) resp.status_code = resp.status_code * 10 + (c - '0');
  // The version is checked after the code, so a response with both wrong reports the code.
  if (!ParseVersion(resp.proto)) return Malformed("malformed HTTP version", resp.proto);

  auto header = ReadHeaderFields(reader, budget);
  if (!header.ok()) return header.error();
  resp.header = std::move(*header);
  return resp;
}

}  // namespace ws
