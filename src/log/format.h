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

}  // namespace logging
