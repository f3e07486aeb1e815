/*
 * Builds keyboard records from the layout's answers without sending anything, with VkEvent as the
 * shared step that fills in each virtual key's scan code. PlanKey tries modifiers, then named
 * keys, then a single character sent either as a shortcut or as typed text; PlanText and
 * PlanRelease reuse TypeRune and VkEvent.
 */
#include "input/key_plan.h"

#include "input/key_tables.h"
#include "text/utf8.h"

namespace input {
namespace {

bool IsModifierKeyName(std::string_view key) {
  return key == "Shift" || key == "Control" || key == "Alt" || key == "Meta";
}

// The virtual key of a shortcut's character, if the layout has one.
std::optional<std::uint16_t> ShortcutVk(const KeyboardLayout& layout, char32_t r) {
  // Letter keys' virtual keys are the uppercase ASCII codes, so 'c' (0x63) becomes 0x43; uppercase
  // letters, digits and space already equal theirs.
  if (r >= U'a' && r <= U'z') return static_cast<std::uint16_t>(r - 32);
  if ((r >= U'A' && r <= U'Z') || (r >= U'0' && r <= U'9') || r == U' ') return static_cast<std::uint16_t>(r);
  // No key of any layout produces a character outside the basic plane.
  if (r > 0xFFFF) return std::nullopt;
  const std::uint16_t scan = layout.KeyForUnit(static_cast<char16_t>(r));
  if (scan == 0xFFFF) return std::nullopt;
  // Only the virtual key in the low byte is kept; the shift state in the high byte is dropped.
  return static_cast<std::uint16_t>(scan & 0xFF);
}

void UnicodeUnit(char16_t unit, std::vector<InputRecord>& out) {
  out.push_back(InputRecord::Key(0, unit, kKeyUnicode));
  out.push_back(InputRecord::Key(0, unit, kKeyUnicode | kKeyUp));
}

}  // namespace

InputRecord VkEvent(const KeyboardLayout& layout, std::uint16_t vk, bool ext, bool down) {
  std::uint32_t flags = 0;
  if (ext) flags |= kKeyExtended;
  if (!down) flags |= kKeyUp;
  return InputRecord::Key(vk, layout.ScanCode(vk), flags);
}

void TypeRune(const KeyboardLayout& layout, char32_t r, std::vector<InputRecord>& out) {
  switch (r) {
    case U'\t':
      out.push_back(VkEvent(layout, kVkTab, false, true));
      out.push_back(VkEvent(layout, kVkTab, false, false));
      return;
    case U'\n':
      out.push_back(VkEvent(layout, kVkReturn, false, true));
      out.push_back(VkEvent(layout, kVkReturn, false, false));
      return;
    case U'\r':
      return;
    default:
      break;
  }
  // Code points above the basic plane become a UTF-16 surrogate pair, each unit its own down/up
  // pair; e.g. U+1F600 gives v = 0xF600, high unit 0xD800 + 0x3D = 0xD83D, low unit 0xDC00 + 0x200
  // = 0xDE00.
  if (r > 0xFFFF) {
    const char32_t v = r - 0x10000;
    UnicodeUnit(static_cast<char16_t>(0xD800 + (v >> 10)), out);
    UnicodeUnit(static_cast<char16_t>(0xDC00 + (v & 0x3FF)), out);
  } else {
    UnicodeUnit(static_cast<char16_t>(r), out);
  }
}

std::vector<InputRecord> PlanKey(const core::Input& event, const KeyboardLayout& layout) {
  const std::string_view key = event.Key;
  if (key == "AltGraph" || key == "Dead" || key == "Unidentified") return {};

  // A key counts as a modifier only when it has both a known physical code and a modifier key
  // name, so each side gets its own virtual key.
  if (const auto modifier = ModifierKey(event.Code); modifier && IsModifierKeyName(key)) {
    return {VkEvent(layout, modifier->vk, modifier->ext, event.Down)};
  }
  if (const auto named = NamedKey(key)) {
    return {VkEvent(layout, named->vk, named->ext, event.Down)};
  }

  const std::vector<char32_t> runes = text::DecodeUtf8(key);
  // Anything that is not exactly one code point, such as an empty key or an unknown longer name,
  // is dropped.
  if (runes.size() != 1) return {};
  const char32_t r = runes.front();

  // Meta, or Ctrl or Alt without AltGr, makes a shortcut: the character's virtual key goes down or
  // up as the event says, and a character with no key in the layout is dropped.
  const bool shortcut = event.Meta || ((event.Ctrl || event.Alt) && !event.AltGr);
  if (shortcut) {
    const auto vk = ShortcutVk(layout, r);
    if (!vk) return {};
    return {VkEvent(layout, *vk, false, event.Down)};
  }

  // Typed characters send their whole down/up pair on key-down, so a key-up sends nothing.
  if (!event.Down) return {};
  std::vector<InputRecord> out;
  if (event.AltGr) {
    // AltGr is Ctrl+Alt to Windows; let go of both so the character is typed
    // as itself and not taken for a shortcut.
    out.push_back(VkEvent(layout, kVkLControl, false, false));
    out.push_back(VkEvent(layout, kVkRMenu, true, false));
  }
  TypeRune(layout, r, out);
  return out;
}

std::vector<InputRecord> PlanText(std::string_view text, const KeyboardLayout& layout) {
  std::vector<InputRecord> out;
  for (const char32_t r : text::DecodeUtf8(text)) TypeRune(layout, r, out);
  return out;
}

std::vector<InputRecord> PlanRelease(const KeyboardLayout& layout) {
  std::vector<InputRecord> out;
  for (const VkDef& def : kReleaseOrder) out.push_back(VkEvent(layout, def.vk, def.ext, false));
  return out;
}

}  // namespace input
