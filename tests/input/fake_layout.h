#pragma once
// A fixed German keyboard layout for tests: '€' and '@' need AltGr, 'ä' has
// a key of its own, nothing produces '¤'. Scan codes are those of a German
// PC keyboard.

#include <map>

#include "input/keyboard_layout.h"

namespace input::testing {

class GermanLayout : public KeyboardLayout {
 public:
  std::uint16_t KeyForUnit(char16_t unit) const override {
    switch (unit) {
      case u'€': return 0x0645;  // Ctrl+Alt + E
      case u'@': return 0x0651;  // Ctrl+Alt + Q
      case u'ä': return 0x00DE;  // VK_OEM_7
      case u'+': return 0x00BB;  // VK_OEM_PLUS
      default: return 0xFFFF;
    }
  }
  std::uint16_t ScanCode(std::uint16_t vk) const override {
    static const std::map<std::uint16_t, std::uint16_t> kScan = {
        {0x09, 0x0F}, {0x0D, 0x1C}, {0x20, 0x39}, {0x25, 0x4B}, {0x2E, 0x53}, {0x31, 0x02},
        {0x43, 0x2E}, {0x45, 0x12}, {0x5B, 0x5B}, {0x5C, 0x5C}, {0xA0, 0x2A}, {0xA1, 0x36},
        {0xA2, 0x1D}, {0xA3, 0x1D}, {0xA4, 0x38}, {0xA5, 0x38}, {0xDE, 0x28},
    };
    const auto it = kScan.find(vk);
    return it == kScan.end() ? 0 : it->second;
  }
};

}  // namespace input::testing
