#pragma once
// printf-style filling of the program's log formats, pure and thread-safe.
//
// Verbs: %v the ordinary text form (true/false, the error's message, "<nil>"
// for an empty error), %s text unchanged, %q text quoted with backslash
// escapes (printable Unicode kept), %d a decimal integer, %% a percent sign.
// A verb that does not fit its argument, a missing or an extra argument is
// marked in the output ("%!d(string=abc)", "%!s(MISSING)", "%!(EXTRA ...)"),
// never an error. Flags and widths are not supported.

#include <span>
#include <string>
#include <string_view>

#include "log/arg.h"

namespace logging {

std::string Format(std::string_view format, std::span<const Arg> args);

// `text` in double quotes: \" and \\, the short escapes \a \b \f \n \r \t \v,
// \xNN for other control bytes and bytes that are not UTF-8, \uNNNN or
// \UNNNNNNNN for code points that are not printable.
std::string Quote(std::string_view text);

// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool IsPrintable(char32_t code_point);

}  // namespace logging
