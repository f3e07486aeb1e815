#include "proto/json_reader.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <exception>
#include <limits>
#include <optional>
#include <vector>

#include "text/utf8.h"

namespace proto {
namespace {

// The decoder on the other side rejects deeper documents; so do we.
constexpr int kMaxDepth = 10000;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Value of the four hex digits of a \u escape at text[pos] (the backslash),
// or nothing when there is no complete escape there.
std::optional<unsigned> UnicodeEscapeAt(std::string_view text, std::size_t pos) {
  if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    const char c = text[i];
    if (!IsHexDigit(c)) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return value;
}

// Length of the longest JSON number at text[i] (0 if none), and whether it is
// a plain integer of at most 19 digits.
std::size_t ScanNumber(std::string_view text, std::size_t i, bool& small_integer) {
  const std::size_t start = i;
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t digits_start = i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else {
    while (i < text.size() && IsDigit(text[i])) ++i;
  }
  if (i == digits_start) return 0;
  const std::size_t int_digits = i - digits_start;
  bool fraction_or_exponent = false;
  if (i + 1 < text.size() && text[i] == '.' && IsDigit(text[i + 1])) {
    i += 2;
    while (i < text.size() && IsDigit(text[i])) ++i;
    fraction_or_exponent = true;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      i = j;
      fraction_or_exponent = true;
    }
  }
  small_integer = !fraction_or_exponent && int_digits <= 19;
  return i - start;
}

// Rewrites the text so that nlohmann accepts exactly what the other side's
// decoder accepts, with the same meaning for our fields:
// - bytes that are not valid UTF-8 become U+FFFD (outside strings they stay
//   a syntax error);
// - \u escapes of unpaired surrogates become \ufffd;
// - numbers that cannot be an int64 (fraction, exponent, 20 or more digits)
//   become " 0.5e0 ", which no field accepts either, so that values beyond
//   double's range do not make nlohmann reject the whole text. The spaces
//   keep it from joining what stands before it ("1-2.5" must not become the
//   number "10.5e0", nor "--1.5" the number "-0.5e0"), and the exponent and
//   the space what follows ("1e5e5"). Where a number may stand, white space
//   may too, so nothing else changes.
// Valid input stays valid and invalid input stays invalid.
std::string MakeParseable(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t copied = 0;  // text[0, copied) is in `out` already
  const auto replace = [&](std::size_t pos, std::size_t len, std::string_view with) {
    out.append(text.substr(copied, pos - copied));
    out.append(with);
    copied = pos + len;
  };
  // Steps over the byte sequence at text[i], replacing it if it is invalid.
  const auto utf8 = [&](std::size_t i) -> std::size_t {
    const std::size_t len = text::ValidUtf8Length(text, i);
    if (len > 0) return len;
    replace(i, 1, text::kReplacementUtf8);
    return 1;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') {
        const char s = text[i];
        if (s == '\\') {
          if (const auto unit = UnicodeEscapeAt(text, i); unit && *unit >= 0xD800 && *unit <= 0xDFFF) {
            const auto next = UnicodeEscapeAt(text, i + 6);
            if (*unit <= 0xDBFF && next && *next >= 0xDC00 && *next <= 0xDFFF) {
              i += 12;
            } else {
              // The low half, if any, is looked at again on its own.
              replace(i, 6, "\\ufffd");
              i += 6;
            }
            continue;
          }
          // Step over the escaped character, so that an escaped quote or
          // backslash does not end the string here.
          ++i;
          if (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
          continue;
        }
        i += static_cast<unsigned char>(s) < 0x80 ? 1 : utf8(i);
      }
      ++i;  // the closing quote
      continue;
    }
    if (c == '-' || IsDigit(c)) {
      bool small_integer = false;
      const std::size_t len = ScanNumber(text, i, small_integer);
      if (len == 0) {
        ++i;
      } else {
        if (!small_integer) replace(i, len, " 0.5e0 ");
        i += len;
      }
      continue;
    }
    i += static_cast<unsigned char>(c) < 0x80 ? 1 : utf8(i);
  }
  out.append(text.substr(copied));
  return out;
}

// Case-insensitive form of a key: ASCII letters upper-cased, and the two
// non-ASCII letters whose case folding reaches ASCII (KELVIN SIGN, LATIN SMALL
// LETTER LONG S) mapped to K and S. Other bytes stay, and cannot match our
// ASCII field keys.
std::string FoldKey(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (std::size_t i = 0; i < key.size();) {
    const char c = key[i];
    if (c >= 'a' && c <= 'z') {
      out.push_back(static_cast<char>(c - 'a' + 'A'));
      ++i;
    } else if (key.substr(i, 3) == "\xE2\x84\xAA") {
      out.push_back('K');
      i += 3;
    } else if (key.substr(i, 2) == "\xC5\xBF") {
      out.push_back('S');
      i += 2;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

// Whether the ASCII `key` folds to `folded` (a FoldKey result).
bool EqualsFolded(std::string_view key, std::string_view folded) {
  if (key.size() != folded.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i] >= 'a' && key[i] <= 'z' ? static_cast<char>(key[i] - 'a' + 'A') : key[i];
    if (c != folded[i]) return false;
  }
  return true;
}

using Staged = std::variant<std::monostate, std::string, std::int64_t, bool>;

// nlohmann SAX handler: stages the members of the top-level object, so that
// nothing is stored unless the whole text turns out valid.
class FieldCollector {
 public:
  using json = nlohmann::json;

  explicit FieldCollector(std::span<const JsonField> fields) : fields_(fields), staged_(fields.size()) {}

  const std::vector<Staged>& staged() const { return staged_; }
  const std::string& type_error() const { return type_error_; }
  const std::string& syntax_error() const { return syntax_error_; }

  bool null() {
    return true;  // leaves the field (or at top level, the record) as it was
  }
  bool boolean(bool value) {
    Store("boolean", value);
    return true;
  }
  bool number_integer(json::number_integer_t value) {
    Store("number", static_cast<std::int64_t>(value));
    return true;
  }
  bool number_unsigned(json::number_unsigned_t value) {
    if (value > static_cast<json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      Store("number", std::monostate{});
    } else {
      Store("number", static_cast<std::int64_t>(value));
    }
    return true;
  }
  bool number_float(json::number_float_t, const json::string_t&) {
    Store("number", std::monostate{});
    return true;
  }
  bool string(json::string_t& value) {
    Store("string", std::move(value));
    return true;
  }
  bool binary(json::binary_t&) {
    Store("binary", std::monostate{});
    return true;
  }
  bool start_object(std::size_t) {
    if (depth_ == 0) {
      top_is_object_ = true;
    } else {
      Store("object", std::monostate{});
    }
    return Enter();
  }
  bool key(json::string_t& key) {
    if (depth_ == 1 && top_is_object_) current_ = Match(key);
    return true;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) {
    Store("array", std::monostate{});
    return Enter();
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& ex) {
    syntax_error_ = std::string("invalid JSON: ") + ex.what();
    return false;
  }

 private:
  bool Enter() {
    if (++depth_ > kMaxDepth) {
      syntax_error_ = "invalid JSON: nested too deeply";
      return false;
    }
    return true;
  }

  std::optional<std::size_t> Match(std::string_view key) const {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].key == key) return i;
    }
    const std::string folded = FoldKey(key);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (EqualsFolded(fields_[i].key, folded)) return i;
    }
    return std::nullopt;
  }

  // Called for every value; only values of the top-level object's members (or
  // a top-level value that is not an object) matter. A monostate value is one
  // that no field can take.
  void Store(const char* json_type, Staged value) {
    if (depth_ == 0) {
      TypeError(std::string("cannot decode JSON ") + json_type + " into an object");
      return;
    }
    if (depth_ != 1 || !top_is_object_ || !current_) return;
    const std::size_t index = *current_;
    current_.reset();
    const JsonField& field = fields_[index];
    const bool fits = std::visit(
        [&](auto* target) {
          using T = std::remove_pointer_t<decltype(target)>;
          return std::holds_alternative<T>(value);
        },
        field.target);
    if (fits) {
      staged_[index] = std::move(value);
    } else {
      TypeError(std::string("cannot decode JSON ") + json_type + " into member \"" + std::string(field.key) + "\"");
    }
  }

  void TypeError(std::string message) {
    if (type_error_.empty()) type_error_ = std::move(message);  // the first one is reported
  }

  std::span<const JsonField> fields_;
  std::vector<Staged> staged_;
  std::optional<std::size_t> current_;
  int depth_ = 0;
  bool top_is_object_ = false;
  std::string type_error_;
  std::string syntax_error_;
};

}  // namespace

base::Error DecodeJsonObject(std::string_view text, std::span<const JsonField> fields) {
  // nlohmann skips a leading byte-order mark; the other side calls it invalid.
  if (text.starts_with("\xEF\xBB\xBF")) return base::Error("invalid JSON: byte-order mark");
  // nlohmann takes a NUL byte for the end of the input; in JSON it is never valid.
  if (text.find('\0') != std::string_view::npos) return base::Error("invalid JSON: NUL byte");
  try {
    const std::string parseable = MakeParseable(text);
    FieldCollector collector(fields);
    const bool ok = nlohmann::json::sax_parse(parseable.begin(), parseable.end(), &collector,
                                              nlohmann::json::input_format_t::json, /*strict=*/true,
                                              /*ignore_comments=*/false);
    if (!ok) {
      return base::Error(collector.syntax_error().empty() ? "invalid JSON" : collector.syntax_error());
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Staged& value = collector.staged()[i];
      if (std::holds_alternative<std::monostate>(value)) continue;
      std::visit(
          [&](auto* target) {
            using T = std::remove_pointer_t<decltype(target)>;
            *target = std::get<T>(value);
          },
          fields[i].target);
    }
    if (!collector.type_error().empty()) return base::Error(collector.type_error());
    return {};
  } catch (const std::exception& ex) {
    return base::Error(std::string("invalid JSON: ") + ex.what());
  }
}

}  // namespace proto
