/*
 * Converts in two passes: the first measures the UTF-8 length, and the second writes into a string
 * of exactly that size.
 */
#pragma once
// UTF-16 text from Windows as UTF-8.

#include <windows.h>

#include <string>
#include <string_view>

namespace win {

inline std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
  // A failed measurement gives an empty string, just as empty input does.
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace win
