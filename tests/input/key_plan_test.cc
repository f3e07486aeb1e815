/*
 * Tests how PlanKey, PlanText and PlanRelease turn browser-style keyboard events and text into
 * InputRecord lists, all against the fixed GermanLayout. Each expected list is built from the same
 * small helpers: Vk for virtual-key records, Typed for Unicode down/up pairs and Concat to join
 * them. KeyEvent and ToInput build the core::Input that PlanKey reads. An empty expected list
 * means nothing is sent for that event.
 */
#include "input/key_plan.h"

#include <gtest/gtest.h>

#include "input/fake_layout.h"

namespace input {
namespace {

using Records = std::vector<InputRecord>;

constexpr std::uint32_t kUp = kKeyUp;
constexpr std::uint32_t kExt = kKeyExtended;
constexpr std::uint32_t kUni = kKeyUnicode;

// A virtual-key record whose flags default to 0, which is a key-down without the extended bit.
InputRecord Vk(std::uint16_t vk, std::uint16_t scan, std::uint32_t flags = 0) {
  return InputRecord::Key(vk, scan, flags);
}

// A Unicode key press: down, then up.
Records Typed(std::initializer_list<char16_t> units) {
  Records out;
  for (const char16_t unit : units) {
    // A Unicode record has vk 0 and carries the UTF-16 unit in the scan field, so a surrogate pair
    // yields four records.
    out.push_back(InputRecord::Key(0, unit, kUni));
    out.push_back(InputRecord::Key(0, unit, kUni | kUp));
  }
  return out;
}

// a is taken by value, so the caller's list is never changed by the append.
Records Concat(Records a, const Records& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The table's designated initializers set only what a case needs; everything else stays a key-down
// with no modifier held.
struct KeyEvent {
  std::string key{};
  std::string code{};
  bool down = true;
  bool ctrl = false, alt = false, meta = false, altgr = false;
};

core::Input ToInput(const KeyEvent& k) {
  core::Input event;
  // "k" marks the event as a keyboard event.
  event.T = "k";
  event.Key = k.key;
  event.Code = k.code;
  event.Down = k.down;
  event.Ctrl = k.ctrl;
  event.Alt = k.alt;
  event.Meta = k.meta;
  event.AltGr = k.altgr;
  return event;
}

// name becomes the test's name through the lambda at the end of the instantiation, so each name
// must be unique and a valid identifier.
struct KeyCase {
  const char* name;
  KeyEvent event;
  Records records;
};

class PlanKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PlanKeyTest, SendsExpectedRecords) {
  const testing::GermanLayout layout;
  EXPECT_EQ(PlanKey(ToInput(GetParam().event), layout), GetParam().records);
}

// In these cases the layout maps '€' to 0x0645 and 'ä' to 0x00DE, yet the expected records carry
// vk 0x45 and 0xDE, with scan codes 0x12 and 0x28 taken from the layout's table. A unit whose
// lookup gives 0xFFFF, such as '¤', sends nothing. CtrlAltGrEuro expects left Control (0xA2) and
// right Alt (0xA5, extended) to be released first and the euro to be typed as Unicode afterwards.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanKeyTest,
    ::testing::Values(
        // Keys that carry nothing to type.
        KeyCase{"AltGraphIgnored", {.key = "AltGraph", .code = "AltRight"}, {}},
        KeyCase{"DeadIgnored", {.key = "Dead", .code = "Equal"}, {}},
        KeyCase{"UnidentifiedIgnored", {.key = "Unidentified"}, {}},
        // Modifiers on the side that code names.
        KeyCase{"ShiftRightDown", {.key = "Shift", .code = "ShiftRight"}, {Vk(0xA1, 0x36)}},
        KeyCase{"ShiftLeftUp", {.key = "Shift", .code = "ShiftLeft", .down = false}, {Vk(0xA0, 0x2A, kUp)}},
        KeyCase{"ControlRightExtended", {.key = "Control", .code = "ControlRight"}, {Vk(0xA3, 0x1D, kExt)}},
        KeyCase{"AltRightUpExtended",
                {.key = "Alt", .code = "AltRight", .down = false},
                {Vk(0xA5, 0x38, kExt | kUp)}},
        KeyCase{"MetaLeftExtended", {.key = "Meta", .code = "MetaLeft"}, {Vk(0x5B, 0x5B, kExt)}},
        KeyCase{"ShiftWithUnknownCodeIgnored", {.key = "Shift", .code = "KeyA"}, {}},
        KeyCase{"ShiftWithoutCodeIgnored", {.key = "Shift"}, {}},
        // A character key whose code happens to be a modifier's is a character.
        KeyCase{"CharacterWithModifierCode", {.key = "a", .code = "ShiftLeft"}, Typed({u'a'})},
        // Named keys.
        KeyCase{"EnterDown", {.key = "Enter", .code = "Enter"}, {Vk(0x0D, 0x1C)}},
        KeyCase{"ArrowLeftUpExtended",
                {.key = "ArrowLeft", .code = "ArrowLeft", .down = false},
                {Vk(0x25, 0x4B, kExt | kUp)}},
        KeyCase{"DeleteWithCtrlAltIsNamed",
                {.key = "Delete", .code = "Delete", .ctrl = true, .alt = true},
                {Vk(0x2E, 0x53, kExt)}},
        // Shortcuts through a virtual key, down and up.
        KeyCase{"CtrlCDown", {.key = "c", .code = "KeyC", .ctrl = true}, {Vk(0x43, 0x2E)}},
        KeyCase{"CtrlCUp", {.key = "c", .code = "KeyC", .down = false, .ctrl = true}, {Vk(0x43, 0x2E, kUp)}},
        KeyCase{"AltUpperC", {.key = "C", .code = "KeyC", .alt = true}, {Vk(0x43, 0x2E)}},
        KeyCase{"CtrlDigit", {.key = "1", .code = "Digit1", .ctrl = true}, {Vk(0x31, 0x02)}},
        KeyCase{"CtrlSpace", {.key = " ", .code = "Space", .ctrl = true}, {Vk(0x20, 0x39)}},
        KeyCase{"CtrlUmlautThroughLayout", {.key = "ä", .code = "Quote", .ctrl = true}, {Vk(0xDE, 0x28)}},
        KeyCase{"CtrlEuroThroughLayout", {.key = "€", .code = "KeyE", .ctrl = true}, {Vk(0x45, 0x12)}},
        KeyCase{"CtrlNoKeyInLayout", {.key = "¤", .ctrl = true}, {}},
        KeyCase{"CtrlAboveBasicPlane", {.key = "😀", .ctrl = true}, {}},
        KeyCase{"MetaWinsOverAltGr", {.key = "e", .code = "KeyE", .meta = true, .altgr = true}, {Vk(0x45, 0x12)}},
        // Plain typing: key-down only.
        KeyCase{"PlainCDown", {.key = "c", .code = "KeyC"}, Typed({u'c'})},
        KeyCase{"PlainCUp", {.key = "c", .code = "KeyC", .down = false}, {}},
        KeyCase{"CtrlAltGrEuro",
                {.key = "€", .code = "KeyE", .ctrl = true, .alt = true, .altgr = true},
                Concat({Vk(0xA2, 0x1D, kUp), Vk(0xA5, 0x38, kExt | kUp)}, Typed({u'€'}))},
        KeyCase{"AltGrUpIgnored", {.key = "€", .code = "KeyE", .down = false, .ctrl = true, .altgr = true}, {}},
        KeyCase{"PlainTabTypesTabKey", {.key = "\t"}, {Vk(0x09, 0x0F), Vk(0x09, 0x0F, kUp)}},
        KeyCase{"PlainAboveBasicPlane", {.key = "😀"}, Typed({0xD83D, 0xDE00})},
        // Not one code point.
        KeyCase{"TwoCharacters", {.key = "ab"}, {}},
        KeyCase{"EmptyKey", {.key = ""}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlanKey, FunctionKeysInOrder) {
  const testing::GermanLayout layout;
  for (int n = 1; n <= 12; ++n) {
    // Only key is set, so no code and no modifier take part in the result.
    const Records records = PlanKey(ToInput({.key = "F" + std::to_string(n)}), layout);
    ASSERT_EQ(records.size(), 1u) << n;
    // Function keys are expected to be consecutive: F1 gives 0x70 and F12 gives 0x7B. Their scan
    // codes are not checked.
    EXPECT_EQ(records[0].vk, 0x6F + n) << n;
    EXPECT_EQ(records[0].flags, 0u) << n;
  }
}

TEST(PlanText, CrLfIsOneEnter) {
  const testing::GermanLayout layout;
  // CR LF is expected to become a single Enter press and release, placed between the typed 'a' and
  // 'b'.
  EXPECT_EQ(PlanText("a\r\nb", layout),
            Concat(Concat(Typed({u'a'}), {Vk(0x0D, 0x1C), Vk(0x0D, 0x1C, kUp)}), Typed({u'b'})));
}

TEST(PlanText, LoneCarriageReturnTypesNothing) {
  const testing::GermanLayout layout;
  // A carriage return with no line feed after it is expected to produce nothing.
  EXPECT_TRUE(PlanText("\r", layout).empty());
}

TEST(PlanText, TabAndUnicode) {
  const testing::GermanLayout layout;
  // Tab is expected to go out as a VK_TAB press, while '€' and '中' are typed as Unicode even
  // though the layout has a key for '€'.
  EXPECT_EQ(PlanText("\t€中", layout),
            Concat({Vk(0x09, 0x0F), Vk(0x09, 0x0F, kUp)}, Typed({u'€', u'中'})));
}

TEST(PlanText, AboveBasicPlaneIsSurrogatePairAsFourRecords) {
  const testing::GermanLayout layout;
  // Four UTF-8 bytes encoding one code point are expected to become the surrogate units 0xD83D and
  // 0xDE00, each with a down and an up record.
  EXPECT_EQ(PlanText("\xF0\x9F\x98\x80", layout),
            (Records{InputRecord::Key(0, 0xD83D, kUni), InputRecord::Key(0, 0xD83D, kUni | kUp),
                     InputRecord::Key(0, 0xDE00, kUni), InputRecord::Key(0, 0xDE00, kUni | kUp)}));
}

TEST(PlanText, InvalidBytesTypeReplacementCharacters) {
  const testing::GermanLayout layout;
  // 0xFF cannot start a UTF-8 sequence, so the test expects U+FFFD to be typed after 'x'.
  EXPECT_EQ(PlanText("x\xFF", layout), Typed({u'x', 0xFFFD}));
}

TEST(PlanRelease, EightKeyUpsInOrder) {
  const testing::GermanLayout layout;
  // The expected order is left/right Shift, left/right Control, left/right Alt, then left/right
  // Windows key. The right Control, the right Alt and both Windows keys carry the extended flag.
  EXPECT_EQ(PlanRelease(layout), (Records{Vk(0xA0, 0x2A, kUp), Vk(0xA1, 0x36, kUp), Vk(0xA2, 0x1D, kUp),
                                          Vk(0xA3, 0x1D, kUp | kExt), Vk(0xA4, 0x38, kUp),
                                          Vk(0xA5, 0x38, kUp | kExt), Vk(0x5B, 0x5B, kUp | kExt),
                                          Vk(0x5C, 0x5C, kUp | kExt)}));
}

}  // namespace
}  // namespace input
