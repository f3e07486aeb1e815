#include "win/dpi_awareness_win.h"

#include <windows.h>

namespace win {

DpiAwareness EnablePerMonitorDpiAwareness() {
  // user32 is a KnownDLL and already loaded; the newer entry point is looked
  // up by name because older systems lack it.
  using SetContext = BOOL(WINAPI*)(HANDLE);
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  const auto set_context = user32 == nullptr ? nullptr
                                             : reinterpret_cast<SetContext>(reinterpret_cast<void*>(
                                                   ::GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
  if (set_context != nullptr && set_context(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)))) {
    return DpiAwareness::kPerMonitorV2;
  }
  return ::SetProcessDPIAware() ? DpiAwareness::kSystem : DpiAwareness::kUnaware;
}

}  // namespace win
