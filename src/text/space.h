#pragma once
// White space as Unicode defines it (the White_Space property): the ASCII
// tab, line feed, vertical tab, form feed, carriage return and space, and
// U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F
// and U+3000. Bytes that are not valid UTF-8 are never white space.

#include <string_view>

namespace text {

bool IsSpace(char32_t code_point);

// `s` without the white space at either end (a view into `s`).
std::string_view TrimSpace(std::string_view s);

}  // namespace text
