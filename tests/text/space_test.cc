#include "text/space.h"

#include <gtest/gtest.h>

#include <string>

namespace text {
namespace {

TEST(IsSpaceTest, UnicodeWhiteSpaceOnly) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028, 0x2029,
                     0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(IsSpace(c)) << std::hex << static_cast<unsigned>(c);
  }
  // Zero-width space, word joiner, byte-order mark and Mongolian vowel
  // separator look blank but are not white space.
  for (char32_t c : {0x00, 0x08, 0x0E, 0x1C, 0x1F, 0x41, 0x84, 0x180E, 0x1FFF, 0x200B, 0x2060, 0xFEFF, 0x3001}) {
    EXPECT_FALSE(IsSpace(c)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(TrimSpaceTest, BothEnds) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"  \t\r\n", ""},
      {" a b ", "a b"},
      {"\xC2\xA0relay.example\xE3\x80\x80", "relay.example"},               // no-break space, ideographic space
      {"\xE2\x80\x83\xE2\x80\xA8x\xC2\x85\xE2\x80\xAF", "x"},               // em space, line separator, NEL, narrow nbsp
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},          // zero-width space stays
      {"\x85x\xA0", "\x85x\xA0"},                                           // lone bytes are no characters
      {"x\xC3\xA9 ", "x\xC3\xA9"},                                          // a letter before the space stays whole
      {"\xE3\x80\x80\xE3\x80\x80", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimSpace(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace text
