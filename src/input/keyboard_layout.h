#pragma once
// The two questions the key handling asks the active keyboard layout.
// Windows answers them with VkKeyScanW and MapVirtualKeyW; tests use a
// fixed layout.

#include <cstdint>

namespace input {

class KeyboardLayout {
 public:
  virtual ~KeyboardLayout() = default;
  // The key that produces `unit`: virtual key in the low byte, shift state in
  // the high byte; 0xFFFF when no key of the layout produces it.
  virtual std::uint16_t KeyForUnit(char16_t unit) const = 0;
  // The scan code of a virtual key (0 when it has none).
  virtual std::uint16_t ScanCode(std::uint16_t vk) const = 0;
};

}  // namespace input
