#pragma once
// The notification icon, the per-user autostart entry and the elevated
// relaunch. Main thread only.

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "base/scoped_reg_key_win.h"

namespace ui {

// One NOTIFYICONDATAW kept for the life of the process.
class TrayIcon {
 public:
  // NIM_ADD with the tip "Velmora"; Present() tells whether it worked.
  bool Add(HWND window, HICON icon);
  // NIM_MODIFY with a new tip; only while present.
  void SetTip(const std::string& tip);
  // NIM_DELETE; only while present.
  void Remove();
  bool Present() const { return present_; }

 private:
  NOTIFYICONDATAW data_{};
  bool present_ = false;
};

// HKCU\Software\Microsoft\Windows\CurrentVersion\Run, created if missing;
// nullptr on failure.
base::ScopedRegKey openRunKey();
bool autostartEnabled();
void setAutostart(bool on);
// Starts the executable again with `arguments` through "runas"; does not wait.
void relaunchElevated(const std::wstring& arguments);

}  // namespace ui
