/*
 * Validates and decodes UTF-8 one sequence at a time, and encodes code points back.
 * ValidUtf8Length is the single validity check. DecodeRune and DecodeUtf8 trust its length and
 * build the value from the lead byte's payload bits plus six bits from each continuation byte. Any
 * byte it rejects becomes one U+FFFD and advances the position by one.
 */
#include "text/utf8.h"

namespace text {
namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::size_t ValidUtf8Length(std::string_view s, std::size_t pos) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  // This cannot underflow because pos must be inside s. The later length checks use it before
  // reading past the lead byte.
  const std::size_t left = s.size() - pos;
  const unsigned char c = at(0);
  if (c < 0x80) return 1;
  if (c < 0xC2) return 0;  // stray continuation byte or overlong two-byte form
  // A lead byte from C2 to DF needs exactly one continuation byte.
  if (c < 0xE0) return left >= 2 && IsContinuation(at(1)) ? 2 : 0;
  if (c < 0xF0) {
    // Checked before at(1) and at(2) are read, so a sequence truncated at the end of s is rejected
    // without reading past it.
    if (left < 3) return 0;
    // The second byte's range excludes overlong forms (E0) and surrogates (ED).
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    return at(1) >= lo && at(1) <= hi && IsContinuation(at(2)) ? 3 : 0;
  }
  if (c < 0xF5) {
    if (left < 4) return 0;
    // Excludes overlong forms (F0) and values above U+10FFFF (F4).
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    return at(1) >= lo && at(1) <= hi && IsContinuation(at(2)) && IsContinuation(at(3)) ? 4 : 0;
  }
  return 0;
}

std::size_t DecodeRune(std::string_view s, std::size_t pos, char32_t& r) {
  const std::size_t length = ValidUtf8Length(s, pos);
  if (length == 0) {
    r = kReplacementChar;
    return 1;
  }
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  // kLeadMask is indexed by the length, and masks off the lead byte's length marker. For E2 82 AC:
  // E2 & 0x0F = 0x2, then (0x2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
  r = static_cast<unsigned char>(s[pos]) & kLeadMask[length];
  for (std::size_t i = 1; i < length; ++i) r = (r << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
  return length;
}

std::vector<char32_t> DecodeUtf8(std::string_view s) {
  std::vector<char32_t> out;
  // Every code point takes at least one byte, so s.size() is an upper bound on the count.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t r = 0;
    i += DecodeRune(s, i, r);
    out.push_back(r);
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // cp must be a scalar value; the last branch only encodes correctly up to U+10FFFF. For example,
  // 0x20AC falls in the three-byte branch and gives E2 82 AC.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace text
