#pragma once
// Writes flat JSON objects byte for byte as the server side's encoder does, so
// that both ends produce identical text: members in the order they are added,
// text escaped with the HTML-safe rules (see AppendJsonString), integers in
// decimal, booleans as true/false.
//
//   JsonObjectWriter w;                       // compact: {"a":1,"b":"x"}
//   w.String("a", ...).Int("b", ...);
//   std::string text = std::move(w).Finish();
//
// The indented form is one member per line, two spaces before each member, a
// space after the colon and no line break after the closing brace; an object
// without members is "{}" in both forms.

#include <cstdint>
#include <string>
#include <string_view>

namespace proto {

// Appends `text` as a quoted JSON string: `"` and `\` escaped; \b \f \n \r \t
// as such; other bytes below 0x20 and `<` `>` `&` as \u00XX (lowercase hex);
// U+2028 and U+2029 as \u2028 and \u2029; every byte that is not part of valid
// UTF-8 as \ufffd. Everything else is copied unchanged.
void AppendJsonString(std::string& out, std::string_view text);

class JsonObjectWriter {
 public:
  enum class Style { kCompact, kIndented };

  explicit JsonObjectWriter(Style style = Style::kCompact);

  JsonObjectWriter& String(std::string_view key, std::string_view value);
  JsonObjectWriter& Int(std::string_view key, std::int64_t value);
  JsonObjectWriter& Bool(std::string_view key, bool value);

  // Closes the object and hands out the text; the writer is spent.
  std::string Finish() &&;

 private:
  void BeginMember(std::string_view key);

  Style style_;
  bool empty_ = true;
  std::string out_;
};

}  // namespace proto
