#pragma once
// Injects the technician's input with SendInput: one record per call, mouse
// positions mapped through the place of the last captured frame on the
// virtual desktop, keys through the active keyboard layout. Ctrl+Alt+Del goes
// to the service's SAS event, else straight to SendSAS.
//
// Thread affinity: Inject runs on the platform's worker thread only, so that
// input reaches the desktop the worker follows. Reports nothing.

#include <functional>
#include <string>
#include <utility>

#include "records/input.h"
#include "input/dispatcher.h"
#include "input/keyboard_layout.h"
#include "input/mouse_mapping.h"

namespace win {

// The layout of the calling thread (VkKeyScanW, MapVirtualKeyW).
class WinKeyboardLayout final : public input::KeyboardLayout {
 public:
  std::uint16_t KeyForUnit(char16_t unit) const override;
  std::uint16_t ScanCode(std::uint16_t vk) const override;
};

// The virtual desktop: all monitors, in screen coordinates.
core::ScreenRect VirtualDesktopRect();

// One SendInput call with one record; the result is not looked at.
void SendInputRecord(const input::InputRecord& record);

class InputInjector {
 public:
  struct Hooks {
    // Where the last captured frame lies on the virtual desktop; all zero
    // before the first capture. Read under the platform's capture lock.
    std::function<core::ScreenRect()> frameRect;
    // The desktop the worker last moved to; empty before the first move.
    std::function<std::string()> desktopName;
    // The log writer (the first-input line, agent mode only).
    std::function<void(const std::string& line)> log;
  };

  // `options` from the process mode unless given.
  explicit InputInjector(Hooks hooks);
  InputInjector(Hooks hooks, input::DispatcherOptions options);
  InputInjector(const InputInjector&) = delete;
  InputInjector& operator=(const InputInjector&) = delete;

  void Inject(const core::Input& event) { dispatcher_.Dispatch(event); }

 private:
  class Machine final : public input::InputMachine {
   public:
    explicit Machine(Hooks hooks) : hooks_(std::move(hooks)) {}
    const input::KeyboardLayout& Layout() override { return layout_; }
    input::ScreenGeometry Geometry() override;
    void Send(const input::InputRecord& record) override { SendInputRecord(record); }
    bool RequestSAS() override;
    void SendSAS(bool asUser) override;
    std::string DesktopName() override { return hooks_.desktopName ? hooks_.desktopName() : std::string(); }
    void Log(const std::string& line) override {
      if (hooks_.log) hooks_.log(line);
    }

   private:
    Hooks hooks_;
    WinKeyboardLayout layout_;
  };

  Machine machine_;
  input::InputDispatcher dispatcher_;
};

}  // namespace win
