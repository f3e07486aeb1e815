// Placeholder until the window lands: window mode shows nothing.
#include <windows.h>

#include "ui/window_mode_win.h"

namespace ui {

void RunWindowMode(const std::vector<std::string>&) {}

int msgBox(const std::string& text, unsigned flags) {
  std::wstring wide(static_cast<size_t>(::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), static_cast<int>(wide.size()));
  return ::MessageBoxW(nullptr, wide.c_str(), L"Velmora", flags);
}

}  // namespace ui
