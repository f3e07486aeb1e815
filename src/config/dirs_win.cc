/*
 * Reads environment variables and the executable path through the wide Windows API.
 */
#include <windows.h>

#include <string>

#include "config/dirs.h"

namespace config {

std::filesystem::path EnvironmentPath(const char* name) {
  const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  std::wstring value(64, L'\0');
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    // For example, a 100-character value first returns 101; the buffer grows to 101, and the next
    // call returns 100, which fits.
    value.resize(n);  // n includes the terminating zero here
  }
}

std::filesystem::path ExecutablePath() {
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0) return {};
    if (n < exe.size()) {
      exe.resize(n);
      return exe;
    }
    // Doubling from MAX_PATH gives up after a truncated call with 32768 or more characters.
    if (exe.size() >= 32768) return {};
    exe.resize(exe.size() * 2);
  }
}

}  // namespace config
