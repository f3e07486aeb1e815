#include "net/system_error_win.h"

#include <windows.h>

#include <cstdio>

#include "base/wide_text_win.h"

namespace net::win {

std::string SystemMessage(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message;
  if (n > 0 && text != nullptr) message.assign(text, n);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  if (message.empty()) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "Fehlercode 0x%08lx", code);
    return hex;
  }
  return base::Utf8FromWide(message);
}

base::Error SystemError(std::string_view what, unsigned long code, base::ErrorKind kind) {
  std::string message(what);
  message += ": ";
  message += SystemMessage(code);
  return base::Error(std::move(message), kind);
}

base::Error BindError(std::string_view what, const base::BindFailure& failure) {
  std::string where(what);
  where += ": ";
  where += failure.library != nullptr ? failure.library : "?";
  if (failure.function != nullptr) {
    where += ' ';
    where += failure.function;
  }
  return SystemError(where, failure.code);
}

}  // namespace net::win
