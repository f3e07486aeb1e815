#pragma once
// UTF-8 with one rule everywhere: a byte that does not start a complete,
// shortest-form sequence of a scalar value (no surrogates, nothing above
// U+10FFFF) is invalid on its own and stands for one U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace text {

inline constexpr char32_t kReplacementChar = 0xFFFD;
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Length (1 to 4) of the valid sequence that starts at s[pos], or 0 when the
// byte there is invalid. pos must be inside s.
std::size_t ValidUtf8Length(std::string_view s, std::size_t pos);

// Decodes the code point at s[pos] (pos inside s) into r and returns the
// bytes it took: at least 1; an invalid byte gives U+FFFD and 1.
std::size_t DecodeRune(std::string_view s, std::size_t pos, char32_t& r);
std::vector<char32_t> DecodeUtf8(std::string_view s);

// Appends the UTF-8 form of a scalar value.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace text
