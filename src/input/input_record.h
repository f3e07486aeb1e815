#pragma once
// One synthetic input record as Windows' SendInput takes it, described
// without <windows.h> so that the decisions about which records to send can
// be made and tested on every OS. The constants carry the Windows values.

#include <cstdint>

namespace input {

// INPUT.type
inline constexpr std::uint32_t kInputMouse = 0;
inline constexpr std::uint32_t kInputKeyboard = 1;

// MOUSEINPUT.dwFlags
inline constexpr std::uint32_t kMouseMove = 0x0001;
inline constexpr std::uint32_t kMouseLeftDown = 0x0002;
inline constexpr std::uint32_t kMouseLeftUp = 0x0004;
inline constexpr std::uint32_t kMouseRightDown = 0x0008;
inline constexpr std::uint32_t kMouseRightUp = 0x0010;
inline constexpr std::uint32_t kMouseMiddleDown = 0x0020;
inline constexpr std::uint32_t kMouseMiddleUp = 0x0040;
inline constexpr std::uint32_t kMouseWheel = 0x0800;
inline constexpr std::uint32_t kMouseVirtualDesk = 0x4000;
inline constexpr std::uint32_t kMouseAbsolute = 0x8000;
// An absolute move across the whole virtual desktop.
inline constexpr std::uint32_t kMouseAbsoluteMove = kMouseMove | kMouseVirtualDesk | kMouseAbsolute;
// One wheel notch.
inline constexpr std::int32_t kWheelDelta = 120;

// KEYBDINPUT.dwFlags
inline constexpr std::uint32_t kKeyExtended = 0x0001;
inline constexpr std::uint32_t kKeyUp = 0x0002;
inline constexpr std::uint32_t kKeyUnicode = 0x0004;

// Virtual-key codes used by name.
inline constexpr std::uint16_t kVkTab = 0x09;
inline constexpr std::uint16_t kVkReturn = 0x0D;
inline constexpr std::uint16_t kVkLShift = 0xA0;
inline constexpr std::uint16_t kVkRShift = 0xA1;
inline constexpr std::uint16_t kVkLControl = 0xA2;
inline constexpr std::uint16_t kVkRControl = 0xA3;
inline constexpr std::uint16_t kVkLMenu = 0xA4;
inline constexpr std::uint16_t kVkRMenu = 0xA5;
inline constexpr std::uint16_t kVkLWin = 0x5B;
inline constexpr std::uint16_t kVkRWin = 0x5C;

// A mouse record uses type, dx, dy, mouseData and flags; a keyboard record
// uses type, vk, scan and flags. Time and extra information are always 0.
struct InputRecord {
  std::uint32_t type = kInputKeyboard;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::uint32_t mouseData = 0;
  std::uint16_t vk = 0;
  std::uint16_t scan = 0;
  std::uint32_t flags = 0;

  static InputRecord Mouse(std::int32_t dx, std::int32_t dy, std::uint32_t mouseData, std::uint32_t flags) {
    return InputRecord{kInputMouse, dx, dy, mouseData, 0, 0, flags};
  }
  static InputRecord Key(std::uint16_t vk, std::uint16_t scan, std::uint32_t flags) {
    return InputRecord{kInputKeyboard, 0, 0, 0, vk, scan, flags};
  }

  bool operator==(const InputRecord&) const = default;
};

}  // namespace input
