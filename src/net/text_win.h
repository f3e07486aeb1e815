#pragma once
// UTF-8 <-> UTF-16 conversion for the Windows API's wide-character calls.
// Invalid input is replaced with U+FFFD rather than failing.

#include <string>
#include <string_view>

namespace net::win {

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

}  // namespace net::win
