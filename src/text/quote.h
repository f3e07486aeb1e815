#pragma once
// Quoting as the "%q" verb of our log and error formats does it: text in
// double quotes with \" and \\, the short escapes \a \b \f \n \r \t \v, \xNN
// for other control bytes and for bytes that are not UTF-8, and \uNNNN or
// \UNNNNNNNN for code points that are not printable. Printable Unicode is
// kept as it is.

#include <cstdint>
#include <string>
#include <string_view>

namespace text {

std::string Quote(std::string_view s);

// A code point in single quotes, with the same escapes; values that are not
// scalar values print as U+FFFD.
std::string QuoteRune(std::int64_t n);

// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool IsPrintable(char32_t code_point);

}  // namespace text
