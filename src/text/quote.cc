#include "text/quote.h"

#include <algorithm>
#include <iterator>

#include "text/utf8.h"

namespace text {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// IsPrintable binary-searches this table, so the ranges must be sorted by first and must not
// overlap.
constexpr Range kPrintable[] = {
#include "text/printable_ranges.inc"
};

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(std::string& out, char32_t value, int digits) {
  // Writes the top digit first. For example, value 0x1F with 2 digits emits kHex[1] at shift 4,
  // then kHex[0xF] at shift 0, giving "1f".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// One code point inside quotes `quote`.
void AppendEscapedRune(std::string& out, char32_t r, char quote) {
  // Both the quote and the backslash are ASCII, so the one-byte cast below keeps them intact.
  if (r == static_cast<char32_t>(quote) || r == U'\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (IsPrintable(r)) {
    AppendUtf8(out, r);
    return;
  }
  switch (r) {
    case U'\a': out += "\\a"; return;
    case U'\b': out += "\\b"; return;
    case U'\f': out += "\\f"; return;
    case U'\n': out += "\\n"; return;
    case U'\r': out += "\\r"; return;
    case U'\t': out += "\\t"; return;
    case U'\v': out += "\\v"; return;
    default: break;
  }
  if (r < U' ' || r == 0x7F) {
    out += "\\x";
    AppendHex(out, r, 2);
  } else if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) {
    out += "\\ufffd";
  } else if (r < 0x10000) {
    out += "\\u";
    AppendHex(out, r, 4);
  } else {
    out += "\\U";
    AppendHex(out, r, 8);
  }
}

}  // namespace

bool IsPrintable(char32_t code_point) {
  // Finds the first range starting after code_point. Only the range just before it can hold
  // code_point, and only if code_point is no more than that range's last.
  const auto it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), code_point,
                                   [](char32_t cp, const Range& r) { return cp < r.first; });
  return it != std::begin(kPrintable) && code_point <= std::prev(it)->last;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (std::size_t at = 0; at < s.size();) {
    const std::size_t length = ValidUtf8Length(s, at);
    // The raw byte is escaped and skipped by itself, so a broken sequence never swallows the valid
    // bytes that follow it.
    if (length == 0) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[at]), 2);
      ++at;
      continue;
    }
    char32_t r = 0;
    DecodeRune(s, at, r);
    AppendEscapedRune(out, r, '"');
    at += length;
  }
  out += '"';
  return out;
}

std::string QuoteRune(std::int64_t n) {
  // Negative values, surrogates and values above U+10FFFF all become U+FFFD before escaping.
  char32_t r = (n < 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) ? 0xFFFD : static_cast<char32_t>(n);
  std::string out = "'";
  AppendEscapedRune(out, r, '\'');
  out += '\'';
  return out;
}

}  // namespace text
