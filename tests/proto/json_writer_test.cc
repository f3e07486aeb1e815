/*
 * Checks string escaping and the object writer against exact output. Quoted runs AppendJsonString
 * on an empty string, so each expected value is the complete quoted literal. The writer tests
 * chain String, Int and Bool calls and compare what Finish returns, in compact and indented style.
 */
#include "proto/json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace proto {
namespace {

std::string Quoted(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

TEST(JsonStringTest, Escaping) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"plain text 123 ~", R"("plain text 123 ~")"},
      {"quote\" backslash\\ slash/", R"("quote\" backslash\\ slash/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", R"("line\u2028para\u2029")"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xE2\x80\xAA", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xE2\x80\xAA\""},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},  // a real U+FFFD stays as it is
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(Quoted(input), expected);
  }
}

TEST(JsonStringTest, InvalidUtf8BecomesOneReplacementPerByte) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\xFF" "b", R"("a\ufffdb")"},
      {"\x80", R"("\ufffd")"},                                   // lone continuation byte
      {"\xE2\x82", R"("\ufffd\ufffd")"},                         // cut-off sequence
      {"\xE2\x82" "A", R"("\ufffd\ufffdA")"},
      {"\xC0\xAF", R"("\ufffd\ufffd")"},                         // overlong '/'
      {"\xE0\x80\xAF", R"("\ufffd\ufffd\ufffd")"},               // overlong, three bytes
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},               // surrogate U+D800
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},     // above U+10FFFF
      {"\xF0\x9F\x98", R"("\ufffd\ufffd\ufffd")"},
      {"\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},              // U+10FFFF is fine
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(Quoted(input), expected);
  }
}

TEST(JsonObjectWriterTest, Compact) {
  JsonObjectWriter w;
  // The most negative int64 has no positive counterpart, yet it must still print in full with its
  // sign.
  w.String("a", "x").Int("n", -42).Bool("yes", true).Bool("no", false).Int("min", std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(std::move(w).Finish(), R"({"a":"x","n":-42,"yes":true,"no":false,"min":-9223372036854775808})");
  // An empty writer finishes as {} in both styles, with no newlines in the indented one.
  EXPECT_EQ(JsonObjectWriter().Finish(), "{}");
}

TEST(JsonObjectWriterTest, Indented) {
  JsonObjectWriter w(JsonObjectWriter::Style::kIndented);
  w.String("id", "123").String("password", "").Bool("connected", true).Int("n", 7);
  EXPECT_EQ(std::move(w).Finish(), "{\n  \"id\": \"123\",\n  \"password\": \"\",\n  \"connected\": true,\n  \"n\": 7\n}");
  EXPECT_EQ(JsonObjectWriter(JsonObjectWriter::Style::kIndented).Finish(), "{}");
}

}  // namespace
}  // namespace proto
