#pragma once
// Proxy settings written the way the system's own tools keep them, for tests
// under Wine: the machine's in the value WinHttpSettings ("netsh winhttp set
// proxy"), the user's in DefaultConnectionSettings (the Internet Options),
// both under ...\Internet Settings\Connections of HKLM or HKCU. The previous value is
// put back when the test ends.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

inline constexpr wchar_t kConnections[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
inline constexpr std::uint32_t kFlagDirect = 1, kFlagProxy = 2, kFlagScript = 4;

inline void PutDword(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void PutText(std::vector<std::uint8_t>& out, const std::string& text) {
  PutDword(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

// The connection-settings record: a header (kind, counter, flags), then the
// proxy list, the bypass list and the script's address, each as length + text.
inline std::vector<std::uint8_t> SettingsRecord(std::uint32_t kind, std::uint32_t flags, const std::string& proxy,
                                                const std::string& bypass, const std::string& script = "") {
  std::vector<std::uint8_t> out;
  PutDword(out, kind);
  PutDword(out, 0);
  PutDword(out, flags);
  PutText(out, proxy);
  PutText(out, bypass);
  PutText(out, script);
  for (int i = 0; i < 8; ++i) PutDword(out, 0);
  return out;
}

// Sets one binary value for the test and puts the old state back after it.
class ScopedValue {
 public:
  ScopedValue(HKEY root, const wchar_t* name, const std::vector<std::uint8_t>& value) : name_(name) {
    if (RegCreateKeyExW(root, kConnections, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr) !=
        ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    DWORD size = 0, type = 0;
    if (RegQueryValueExW(key_, name_, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      old_.emplace(size);
      RegQueryValueExW(key_, name_, nullptr, &type, old_->data(), &size);
    }
    ok_ = RegSetValueExW(key_, name_, 0, REG_BINARY, value.data(), static_cast<DWORD>(value.size())) == ERROR_SUCCESS;
  }
  ~ScopedValue() {
    if (key_ == nullptr) return;
    if (old_) {
      RegSetValueExW(key_, name_, 0, REG_BINARY, old_->data(), static_cast<DWORD>(old_->size()));
    } else {
      RegDeleteValueW(key_, name_);
    }
    RegCloseKey(key_);
  }
  bool ok() const { return ok_; }

 private:
  const wchar_t* name_;
  HKEY key_ = nullptr;
  std::optional<std::vector<std::uint8_t>> old_;
  bool ok_ = false;
};

// Kinds of record: WinHttpSettings as Wine's winhttp reads it (older Windows
// wrote the same), and DefaultConnectionSettings.
inline constexpr std::uint32_t kWinHttpSettingsKind = 0x18;
inline constexpr std::uint32_t kConnectionSettingsKind = 0x46;

}  // namespace testsupport
