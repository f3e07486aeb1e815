#pragma once
// UTF-8 text to UTF-16 for the service side's Windows calls.

#include <windows.h>

#include <string>
#include <string_view>

namespace service {

inline std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// "<what>: <system text>" for GetLastError's code, in the system's language.
std::string SystemErrorText(DWORD code);

}  // namespace service
