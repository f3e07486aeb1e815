#include "win/desktop_win.h"

#include <cwchar>

#include "base/wide_text_win.h"

namespace win {
namespace {

class WinDesktop final : public capture::InputDesktops::Desktop {
 public:
  explicit WinDesktop(ScopedDesktop desktop) : desktop_(std::move(desktop)) {}

  std::string Name() override { return DesktopName(desktop_.get()); }
  bool AttachCurrentThread() override { return ::SetThreadDesktop(desktop_.get()) != FALSE; }

 private:
  ScopedDesktop desktop_;
};

}  // namespace

std::string DesktopName(HDESK desktop) {
  wchar_t name[128] = {};
  DWORD needed = 0;
  if (!::GetUserObjectInformationW(desktop, UOI_NAME, name, sizeof name, &needed)) return {};
  return base::Utf8FromWide(std::wstring_view(name, ::wcsnlen(name, std::size(name))));
}

std::unique_ptr<capture::InputDesktops::Desktop> WinInputDesktops::OpenInputDesktop() {
  ScopedDesktop desktop(::OpenInputDesktop(0, FALSE, GENERIC_ALL));
  if (!desktop) return nullptr;
  return std::make_unique<WinDesktop>(std::move(desktop));
}

}  // namespace win
