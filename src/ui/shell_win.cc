#include "ui/shell_win.h"

#include <algorithm>

#include "config/dirs.h"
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

base::ScopedRegKey openRunKey() {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, wide(kRunKeyPath), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return {};
  }
  return base::ScopedRegKey(key);
}

bool autostartEnabled() {
  const base::ScopedRegKey key = openRunKey();
  if (!key) return false;
  DWORD size = 0;
  const LONG result = ::RegQueryValueExW(key.get(), wide(kRunValueName), nullptr, nullptr, nullptr, &size);
  return autostartPresent(result, size);
}

void setAutostart(bool on) {
  const base::ScopedRegKey key = openRunKey();
  if (!key) return;
  if (on) {
    const std::wstring path = config::ExecutablePath().wstring();
    const auto data = autostartData(std::u16string_view(reinterpret_cast<const char16_t*>(path.data()), path.size()));
    ::RegSetValueExW(key.get(), wide(kRunValueName), 0, REG_SZ, data.data(), static_cast<DWORD>(data.size()));
  } else {
    ::RegDeleteValueW(key.get(), wide(kRunValueName));
  }
}

void relaunchElevated(const std::wstring& arguments) {
  const std::wstring path = config::ExecutablePath().wstring();
  if (path.empty()) return;
  ::ShellExecuteW(nullptr, L"runas", path.c_str(), arguments.c_str(), nullptr, SW_SHOWNORMAL);
}

}  // namespace ui
