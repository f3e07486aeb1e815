#pragma once
// The system's own text for a Windows error code (GetLastError,
// WSAGetLastError, SECURITY_STATUS, HRESULT), in the system's language.

#include <windows.h>

#include <cstdio>
#include <string>

#include "base/wide_text_win.h"

namespace base {

// Without the trailing line break; a hex code when the system has no text.
inline std::string SystemMessage(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message;
  if (n > 0 && text != nullptr) message.assign(text, n);
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  if (message.empty()) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "Fehlercode 0x%08lx", code);
    return hex;
  }
  return Utf8FromWide(message);
}

}  // namespace base
