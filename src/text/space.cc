#include "text/space.h"

#include <cstddef>

#include "text/utf8.h"

namespace text {
namespace {

// Byte length of the white space character that starts at s[pos], 0 if none.
std::size_t SpaceAt(std::string_view s, std::size_t pos) {
  if (ValidUtf8Length(s, pos) == 0) return 0;
  char32_t r = 0;
  const std::size_t len = DecodeRune(s, pos, r);
  return IsSpace(r) ? len : 0;
}

// Byte length of the white space character that ends just before s[end], 0
// if none. UTF-8 sequences are at most 4 bytes long.
std::size_t SpaceBefore(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    if (SpaceAt(s, end - len) == len) return len;
  }
  return 0;
}

}  // namespace

bool IsSpace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    const std::size_t len = SpaceAt(s, 0);
    if (len == 0) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    const std::size_t len = SpaceBefore(s, s.size());
    if (len == 0) break;
    s.remove_suffix(len);
  }
  return s;
}

}  // namespace text
