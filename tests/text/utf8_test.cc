/*
 * Table-driven test of DecodeUtf8. Valid sequences of one to four bytes decode to their code
 * points. Each byte of an overlong, surrogate, above-maximum or truncated sequence becomes
 * kReplacementChar on its own, and so does a lone continuation byte, so decoding resumes at the
 * very next byte.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

namespace text {
namespace {

struct Utf8Case {
  const char* name;
  std::string_view text;
  std::vector<char32_t> runes;
};

class DecodeUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(DecodeUtf8Test, DecodesOrReplacesEachBadByte) {
  EXPECT_EQ(DecodeUtf8(GetParam().text), GetParam().runes);
}

// Short alias so each expected vector stays readable.
constexpr char32_t R = kReplacementChar;

// In "TruncatedThenAscii" the two lead bytes give two replacements and the x still decodes, so a
// cut sequence never swallows the next character.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeUtf8Test,
    ::testing::Values(Utf8Case{"Empty", "", {}},
                      Utf8Case{"Ascii", "aZ\t", {U'a', U'Z', U'\t'}},
                      Utf8Case{"TwoThreeFour", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", {0xE4, 0x20AC, 0x1F600}},
                      Utf8Case{"Overlong", "\xC0\x80", {R, R}},
                      Utf8Case{"OverlongThree", "\xE0\x80\xAF", {R, R, R}},
                      Utf8Case{"Surrogate", "\xED\xA0\x80", {R, R, R}},
                      Utf8Case{"AboveMax", "\xF4\x90\x80\x80", {R, R, R, R}},
                      Utf8Case{"TruncatedThenAscii", "\xE2\x82x", {R, R, U'x'}},
                      Utf8Case{"TruncatedAtEnd", "a\xF0\x9F\x98", {U'a', R, R, R}},
                      Utf8Case{"LoneContinuation", "\x80", {R}},
                      Utf8Case{"EncodedReplacement", "\xEF\xBF\xBD", {R}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace text
