#include "log/format.h"

#include <gtest/gtest.h>

#include <vector>

namespace logging {
namespace {

std::string F(std::string_view format, std::vector<Arg> args = {}) { return Format(format, args); }

TEST(FormatTest, VerbsFillArgumentsOfEachKind) {
  struct Case {
    std::string_view format;
    std::vector<Arg> args;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"Dienst gestartet", {}, "Dienst gestartet"},
      {"Agent gestartet (secure=%v, Desktop=%q)", {true, "Winlogon"}, "Agent gestartet (secure=true, Desktop=\"Winlogon\")"},
      {"Agent: Verbindung=%v als ID %s %s", {false, "123 456", ""}, "Agent: Verbindung=false als ID 123 456 "},
      {"Bild ok (GDI) %dx%d auf Desktop %q", {1920, 1080, "Default"}, "Bild ok (GDI) 1920x1080 auf Desktop \"Default\""},
      {"Sitzungswechsel %d->%d", {1, std::uint32_t{4294967295u}}, "Sitzungswechsel 1->4294967295"},
      {"%d %v", {std::int64_t{-9223372036854775807 - 1}, -5}, "-9223372036854775808 -5"},
      {"icacls fehlgeschlagen: %v (%s)", {base::Error("exit status 5"), "out\r\nput"}, "icacls fehlgeschlagen: exit status 5 (out\r\nput)"},
      {"%q", {base::Error("a\"b")}, "\"a\\\"b\""},
      {"100%% sicher", {}, "100% sicher"},
  };
  for (const Case& c : cases) EXPECT_EQ(F(c.format, c.args), c.expected) << c.format;
}

TEST(FormatTest, MisfitsAreMarkedNotDropped) {
  struct Case {
    std::string_view format;
    std::vector<Arg> args;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"%d", {"abc"}, "%!d(string=abc)"},
      {"%s", {42}, "%!s(int=42)"},
      {"%d", {true}, "%!d(bool=true)"},
      {"%s and %d", {"one"}, "one and %!d(MISSING)"},
      {"%s", {"a", 2, false}, "a%!(EXTRA int=2, bool=false)"},
      {"end %", {}, "end %!(NOVERB)"},
      {"%x", {"a"}, "%!x(string=a)"},
      {"%v", {base::Error()}, "<nil>"},
      {"%q", {65}, "'A'"},
  };
  for (const Case& c : cases) EXPECT_EQ(F(c.format, c.args), c.expected) << c.format;
}

TEST(FormatTest, QuoteKeepsPrintableUnicodeAndEscapesTheRest) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"Winlogon", R"("Winlogon")"},
      {"a\"b\\c'", R"("a\"b\\c'")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\x00\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x98\x80", "\"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xE4\xB8\xAD \xF0\x9F\x98\x80\""},
      {"\xC2\xA0|\xE2\x80\x8B|\xC2\xAD", R"("\u00a0|\u200b|\u00ad")"},  // no-break space, zero width space, soft hyphen
      {"\xEE\x80\x80|\xF4\x8F\xBF\xBD", R"("\ue000|\U0010fffd")"},      // private use
      {"\xE2\x80\xA8", R"("\u2028")"},
      {"a\xFF" "b\xC3", R"("a\xffb\xc3")"},                            // not UTF-8
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},                           // encoded surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.out);
}

TEST(FormatTest, PrintableClassMatchesLettersMarksNumbersPunctuationSymbols) {
  EXPECT_TRUE(IsPrintable(U' '));
  EXPECT_TRUE(IsPrintable(U'~'));
  EXPECT_FALSE(IsPrintable(0x7F));
  EXPECT_FALSE(IsPrintable(0xA0));
  EXPECT_TRUE(IsPrintable(0xA1));
  EXPECT_TRUE(IsPrintable(0x0301));  // combining acute accent
  EXPECT_FALSE(IsPrintable(0x3000)); // ideographic space
  EXPECT_TRUE(IsPrintable(0x1F600));
  EXPECT_FALSE(IsPrintable(0xFEFF));
  EXPECT_FALSE(IsPrintable(0x10FFFF));
  EXPECT_FALSE(IsPrintable(0x110000));
}

}  // namespace
}  // namespace logging
