#include "ui/shell_win.h"

#include <algorithm>

#include "ui/controls_win.h"
#include "ui/shell_values.h"

namespace ui {
namespace {

static_assert(sizeof(NOTIFYICONDATAW) == 976);
static_assert(sizeof(wchar_t) == sizeof(char16_t));

constexpr UINT kTrayMessage = WM_APP + 2;

void fillTip(NOTIFYICONDATAW& data, const std::string& tip) {
  const std::wstring wide = u16(tip);
  const auto buffer = tipBuffer(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
  std::copy(buffer.begin(), buffer.end(), reinterpret_cast<char16_t*>(data.szTip));
}

const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

}  // namespace

bool TrayIcon::Add(HWND window, HICON icon) {
  data_ = {};
  data_.cbSize = sizeof(data_);
  data_.hWnd = window;
  data_.uID = 1;
  data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data_.uCallbackMessage = kTrayMessage;
  data_.hIcon = icon;
  fillTip(data_, "Velmora");
  present_ = ::Shell_NotifyIconW(NIM_ADD, &data_) != FALSE;
  return present_;
}

void TrayIcon::SetTip(const std::string& tip) {
  if (!present_) return;
  fillTip(data_, tip);
  ::Shell_NotifyIconW(NIM_MODIFY, &data_);
}

void TrayIcon::Remove() {
  if (!present_) return;
  ::Shell_NotifyIconW(NIM_DELETE, &data_);
  present_ = false;
}

HKEY openRunKey() {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, wide(kRunKeyPath), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

bool autostartEnabled() {
  HKEY key = openRunKey();
  if (key == nullptr) return false;
  DWORD size = 0;
  const LONG result = ::RegQueryValueExW(key, wide(kRunValueName), nullptr, nullptr, nullptr, &size);
  ::RegCloseKey(key);
  return autostartPresent(result, size);
}

void setAutostart(bool on) {
  HKEY key = openRunKey();
  if (key == nullptr) return;
  if (on) {
    const std::wstring path = exePath();
    const auto data = autostartData(std::u16string_view(reinterpret_cast<const char16_t*>(path.data()), path.size()));
    ::RegSetValueExW(key, wide(kRunValueName), 0, REG_SZ, data.data(), static_cast<DWORD>(data.size()));
  } else {
    ::RegDeleteValueW(key, wide(kRunValueName));
  }
  ::RegCloseKey(key);
}

void relaunchElevated(const std::wstring& arguments) {
  const std::wstring path = exePath();
  if (path.empty()) return;
  ::ShellExecuteW(nullptr, L"runas", path.c_str(), arguments.c_str(), nullptr, SW_SHOWNORMAL);
}

std::wstring exePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace ui
