/*
 * Checks the quoting helpers. Quote wraps bytes in double quotes, keeps printable UTF-8 characters
 * as they are and escapes the rest. IsPrintable decides which code points count as printable.
 * QuoteRune quotes one code point in single quotes.
 */
#include "text/quote.h"

#include <gtest/gtest.h>

namespace text {
namespace {

TEST(QuoteTest, KeepsPrintableUnicodeAndEscapesTheRest) {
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
      {"\xe2\x82", R"("\xe2\x82")"},                                       // cut-off sequence
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.out);
}

TEST(QuoteTest, PrintableClassMatchesLettersMarksNumbersPunctuationSymbols) {
  EXPECT_TRUE(IsPrintable(U' '));
  EXPECT_TRUE(IsPrintable(U'~'));
  EXPECT_FALSE(IsPrintable(0x7F));
  // Space is printable but no-break space is not, so spaces that look alike are told apart in
  // quoted output.
  EXPECT_FALSE(IsPrintable(0xA0));
  EXPECT_TRUE(IsPrintable(0xA1));
  EXPECT_TRUE(IsPrintable(0x0301));  // combining acute accent
  EXPECT_FALSE(IsPrintable(0x3000)); // ideographic space
  EXPECT_TRUE(IsPrintable(0x1F600));
  EXPECT_FALSE(IsPrintable(0xFEFF));
  EXPECT_FALSE(IsPrintable(0x10FFFF));
  EXPECT_FALSE(IsPrintable(0x110000));
}

TEST(QuoteTest, QuotesRunesInSingleQuotes) {
  EXPECT_EQ(QuoteRune('A'), "'A'");
  EXPECT_EQ(QuoteRune('\''), R"('\'')");
  EXPECT_EQ(QuoteRune(0x20AC), "'\xE2\x82\xAC'");
  EXPECT_EQ(QuoteRune(-1), "'\xEF\xBF\xBD'");
  EXPECT_EQ(QuoteRune(0xD800), "'\xEF\xBF\xBD'");
}

}  // namespace
}  // namespace text
