#include "proto/json_writer.h"

#include "text/utf8.h"

namespace proto {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// ASCII bytes copied as they are: printable, minus the quote, the backslash
// and the three characters that would matter inside HTML.
bool CopiedAsIs(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&'; }

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (CopiedAsIs(c)) {
        out.push_back(static_cast<char>(c));
      } else {
        switch (c) {
          case '"': out += "\\\""; break;
          case '\\': out += "\\\\"; break;
          case '\b': out += "\\b"; break;
          case '\f': out += "\\f"; break;
          case '\n': out += "\\n"; break;
          case '\r': out += "\\r"; break;
          case '\t': out += "\\t"; break;
          default:
            out += "\\u00";
            out.push_back(kHexDigits[c >> 4]);
            out.push_back(kHexDigits[c & 0x0f]);
        }
      }
      ++i;
      continue;
    }
    const std::size_t len = text::ValidUtf8Length(text, i);
    if (len == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // U+2028 and U+2029 end lines in JavaScript, so they are escaped too.
    if (len == 3 && text[i] == '\xE2' && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  out.push_back('"');
}

JsonObjectWriter::JsonObjectWriter(Style style) : style_(style), out_("{") {}

void JsonObjectWriter::BeginMember(std::string_view key) {
  if (!empty_) out_.push_back(',');
  empty_ = false;
  if (style_ == Style::kIndented) out_ += "\n  ";
  AppendJsonString(out_, key);
  out_ += style_ == Style::kIndented ? ": " : ":";
}

JsonObjectWriter& JsonObjectWriter::String(std::string_view key, std::string_view value) {
  BeginMember(key);
  AppendJsonString(out_, value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::Int(std::string_view key, std::int64_t value) {
  BeginMember(key);
  out_ += std::to_string(value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::Bool(std::string_view key, bool value) {
  BeginMember(key);
  out_ += value ? "true" : "false";
  return *this;
}

std::string JsonObjectWriter::Finish() && {
  if (style_ == Style::kIndented && !empty_) out_.push_back('\n');
  out_.push_back('}');
  return std::move(out_);
}

}  // namespace proto
