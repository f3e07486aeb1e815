#pragma once
// The input desktop as the desktop follower sees it: opening it, reading its
// name and moving the calling thread to it. Each open desktop owns its HDESK
// and closes it when destroyed.

#include <windows.h>

#include <memory>
#include <string>

#include "capture/desktop_follower.h"
#include "win/scoped_handle.h"

namespace win {

struct DesktopTraits : base::NullIsInvalid<HDESK> {
  static void Close(Handle h) { ::CloseDesktop(h); }
};
using ScopedDesktop = ScopedHandle<DesktopTraits>;

// The desktop's name (such as "Default" or "Winlogon"), or empty text.
std::string DesktopName(HDESK desktop);

class WinInputDesktops final : public capture::InputDesktops {
 public:
  std::unique_ptr<Desktop> OpenInputDesktop() override;
};

}  // namespace win
