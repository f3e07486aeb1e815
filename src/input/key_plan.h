#pragma once
// Turns "k", "text" and "release" events into the keyboard records to send,
// in order. Pure: the keyboard layout is asked through KeyboardLayout and
// nothing is sent here.

#include <string_view>
#include <vector>

#include "records/input.h"
#include "input/input_record.h"
#include "input/keyboard_layout.h"

namespace input {

// One virtual key going down or up (scan code from the layout).
InputRecord VkEvent(const KeyboardLayout& layout, std::uint16_t vk, bool ext, bool down);

// Types one code point: tab and line feed as their keys, carriage return not
// at all (so CR LF is one Enter), anything else as Unicode key presses, one
// down/up pair per UTF-16 unit.
void TypeRune(const KeyboardLayout& layout, char32_t r, std::vector<InputRecord>& out);

// A "k" event: modifiers by their physical side, named keys, shortcuts
// through a virtual key, and plain characters typed on key-down only.
std::vector<InputRecord> PlanKey(const core::Input& event, const KeyboardLayout& layout);

// A "text" event: every code point of the UTF-8 text in order.
std::vector<InputRecord> PlanText(std::string_view text, const KeyboardLayout& layout);

// "release": key-ups of the eight modifier keys, whether down or not.
std::vector<InputRecord> PlanRelease(const KeyboardLayout& layout);

}  // namespace input
