#pragma once
// UTF-8 validation with the rules both JSON directions share: a byte that does
// not start a complete, shortest-form sequence of a scalar value (no
// surrogates, nothing above U+10FFFF) is invalid on its own, and each invalid
// byte stands for one U+FFFD.

#include <cstddef>
#include <string_view>

namespace proto {

// Length (1 to 4) of the valid sequence that starts at s[pos], or 0 when the
// byte there is invalid. pos must be inside s.
std::size_t ValidUtf8Length(std::string_view s, std::size_t pos);

inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace proto
