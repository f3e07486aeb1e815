/*
 * Adapts the shared input dispatcher to Windows. The dispatcher turns each core::Input into
 * records, and the Machine it drives supplies the pieces it needs: the keyboard layout, frame and
 * virtual-desktop geometry, one-record SendInput, SAS requests, and hooks for the desktop name and
 * logging. The injector builds the machine before the dispatcher, which refers to it.
 */
#include "win/input_injector_win.h"

#include <windows.h>

#include "records/process_mode.h"
#include "win/named_events_win.h"
#include "win/sas_win.h"

namespace win {

std::uint16_t WinKeyboardLayout::KeyForUnit(char16_t unit) const {
  // VkKeyScanW packs the virtual key into the low byte and the shift state into the high byte; a
  // character with no key gives -1, which becomes 0xFFFF.
  return static_cast<std::uint16_t>(::VkKeyScanW(static_cast<WCHAR>(unit)));
}

std::uint16_t WinKeyboardLayout::ScanCode(std::uint16_t vk) const {
  return static_cast<std::uint16_t>(::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
}

core::ScreenRect VirtualDesktopRect() {
  // Left and top are negative when a monitor lies left of or above the primary one.
  return {::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN),
          ::GetSystemMetrics(SM_CXVIRTUALSCREEN), ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

#ifdef _WIN64
static_assert(sizeof(INPUT) == 40, "SendInput takes the 64-bit INPUT record");
#endif

void SendInputRecord(const input::InputRecord& record) {
  INPUT in{};
  in.type = record.type;
  if (record.type == input::kInputMouse) {
    in.mi.dx = record.dx;
    in.mi.dy = record.dy;
    in.mi.mouseData = record.mouseData;
    in.mi.dwFlags = record.flags;
  } else {
    in.ki.wVk = record.vk;
    in.ki.wScan = record.scan;
    in.ki.dwFlags = record.flags;
  }
  ::SendInput(1, &in, sizeof(INPUT));
}

namespace {

input::DispatcherOptions ProcessDispatcherOptions() {
  const core::ProcessMode& mode = core::processMode();
  return {.agentMode = mode.agent, .secureMode = mode.secure, .firstInputLogged = nullptr};
}

}  // namespace

InputInjector::InputInjector(Hooks hooks) : InputInjector(std::move(hooks), ProcessDispatcherOptions()) {}

InputInjector::InputInjector(Hooks hooks, input::DispatcherOptions options)
    : machine_(std::move(hooks)), dispatcher_(machine_, options) {}

input::ScreenGeometry InputInjector::Machine::Geometry() {
  // With no hook, the frame is all zero, the same as before the first capture.
  const core::ScreenRect frame = hooks_.frameRect ? hooks_.frameRect() : core::ScreenRect{};
  return {frame, VirtualDesktopRect()};
}

bool InputInjector::Machine::RequestSAS() { return requestSAS(); }

void InputInjector::Machine::SendSAS(bool asUser) { (void)win::SendSAS(asUser); }

}  // namespace win
