#pragma once
// The fixed tables that turn the technician's key and button names into
// Windows virtual keys and mouse flags.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace input {

// One key's virtual-key code and whether it is sent as an extended key.
struct VkDef {
  std::uint16_t vk = 0;
  bool ext = false;

  bool operator==(const VkDef&) const = default;
};

// Named keys by their W3C "key" value ("Enter", "ArrowLeft", "F5", ...).
std::optional<VkDef> NamedKey(std::string_view key);

// The eight modifier keys by their W3C "code" value ("ShiftLeft", ...).
std::optional<VkDef> ModifierKey(std::string_view code);

// The press and release flags of a W3C mouse button number (0 left,
// 1 middle, 2 right); other numbers have none.
struct ButtonFlags {
  std::uint32_t press = 0;
  std::uint32_t release = 0;
};
std::optional<ButtonFlags> MouseButton(std::int64_t button);

// The modifier keys that "release" lets go of, in the order they are sent.
extern const std::array<VkDef, 8> kReleaseOrder;

}  // namespace input
