/*
 * Holds the fixed name tables and looks names up by a linear scan in which the first matching
 * entry wins and a miss gives no value. Named keys match the W3C key value, modifiers match the
 * physical code value, and mouse buttons are chosen by a switch.
 */
#include "input/key_tables.h"

#include <iterator>

#include "input/input_record.h"

namespace input {
namespace {

struct NamedEntry {
  std::string_view name;
  VkDef def;
};

constexpr NamedEntry kNamedKeys[] = {
    {"Enter", {0x0D, false}},      {"Backspace", {0x08, false}},  {"Tab", {0x09, false}},
    {"Escape", {0x1B, false}},     {"Delete", {0x2E, true}},      {"Insert", {0x2D, true}},
    {"Home", {0x24, true}},        {"End", {0x23, true}},         {"PageUp", {0x21, true}},
    {"PageDown", {0x22, true}},    {"ArrowLeft", {0x25, true}},   {"ArrowUp", {0x26, true}},
    {"ArrowRight", {0x27, true}},  {"ArrowDown", {0x28, true}},   {"CapsLock", {0x14, false}},
    {"PrintScreen", {0x2C, true}}, {"Pause", {0x13, false}},      {"ContextMenu", {0x5D, true}},
    {"NumLock", {0x90, true}},     {"ScrollLock", {0x91, false}}, {"F1", {0x70, false}},
    {"F2", {0x71, false}},         {"F3", {0x72, false}},         {"F4", {0x73, false}},
    {"F5", {0x74, false}},         {"F6", {0x75, false}},         {"F7", {0x76, false}},
    {"F8", {0x77, false}},         {"F9", {0x78, false}},         {"F10", {0x79, false}},
    {"F11", {0x7A, false}},        {"F12", {0x7B, false}},
};
// Pins the entry count so an added or dropped table line is caught at compile time.
static_assert(std::size(kNamedKeys) == 32);

// Right Control, right Alt and both Windows keys are sent as extended keys; left Shift, Control
// and Alt and both Shift keys are not.
constexpr NamedEntry kModifierKeys[] = {
    {"ShiftLeft", {kVkLShift, false}},  {"ShiftRight", {kVkRShift, false}},
    {"ControlLeft", {kVkLControl, false}}, {"ControlRight", {kVkRControl, true}},
    {"AltLeft", {kVkLMenu, false}},      {"AltRight", {kVkRMenu, true}},
    {"MetaLeft", {kVkLWin, true}},       {"MetaRight", {kVkRWin, true}},
};

// Taking the array by reference lets N be deduced, so the range-for covers every entry without a
// separate size.
template <std::size_t N>
std::optional<VkDef> Find(const NamedEntry (&table)[N], std::string_view name) {
  for (const auto& entry : table) {
    if (entry.name == name) return entry.def;
  }
  return std::nullopt;
}

}  // namespace

// The same eight keys and extended flags as the modifier table, left before right for Shift,
// Control, Alt and Windows in turn.
const std::array<VkDef, 8> kReleaseOrder = {{
    {kVkLShift, false},
    {kVkRShift, false},
    {kVkLControl, false},
    {kVkRControl, true},
    {kVkLMenu, false},
    {kVkRMenu, true},
    {kVkLWin, true},
    {kVkRWin, true},
}};

std::optional<VkDef> NamedKey(std::string_view key) { return Find(kNamedKeys, key); }

std::optional<VkDef> ModifierKey(std::string_view code) { return Find(kModifierKeys, code); }

std::optional<ButtonFlags> MouseButton(std::int64_t button) {
  switch (button) {
    case 0: return ButtonFlags{kMouseLeftDown, kMouseLeftUp};
    case 1: return ButtonFlags{kMouseMiddleDown, kMouseMiddleUp};
    case 2: return ButtonFlags{kMouseRightDown, kMouseRightUp};
    default: return std::nullopt;
  }
}

}  // namespace input
