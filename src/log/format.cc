#include "log/format.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <type_traits>

#include "proto/utf8.h"

namespace logging {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

constexpr Range kPrintable[] = {
#include "log/printable_ranges.inc"
};

constexpr char kHex[] = "0123456789abcdef";

void AppendRune(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code point of the valid sequence of `length` bytes at text[at].
char32_t DecodeValid(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t cp = byte(0) & kLeadMask[length];
  for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (byte(i) & 0x3F);
  return cp;
}

void AppendHex(std::string& out, char32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// One code point inside quotes `quote`.
void AppendEscapedRune(std::string& out, char32_t r, char quote) {
  if (r == static_cast<char32_t>(quote) || r == U'\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (IsPrintable(r)) {
    AppendRune(out, r);
    return;
  }
  switch (r) {
    case U'\a': out += "\\a"; return;
    case U'\b': out += "\\b"; return;
    case U'\f': out += "\\f"; return;
    case U'\n': out += "\\n"; return;
    case U'\r': out += "\\r"; return;
    case U'\t': out += "\\t"; return;
    case U'\v': out += "\\v"; return;
    default: break;
  }
  if (r < U' ' || r == 0x7F) {
    out += "\\x";
    AppendHex(out, r, 2);
  } else if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) {
    out += "\\ufffd";
  } else if (r < 0x10000) {
    out += "\\u";
    AppendHex(out, r, 4);
  } else {
    out += "\\U";
    AppendHex(out, r, 8);
  }
}

std::string QuoteRune(std::int64_t n) {
  char32_t r = (n < 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) ? 0xFFFD : static_cast<char32_t>(n);
  std::string out = "'";
  AppendEscapedRune(out, r, '\'');
  out += '\'';
  return out;
}

// "type=value" as shown inside a marker for a verb that does not fit.
std::string Describe(const Arg& arg) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return "string=" + v;
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return "int=" + std::to_string(v);
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          return "uint=" + std::to_string(v);
        } else if constexpr (std::is_same_v<T, bool>) {
          return std::string("bool=") + (v ? "true" : "false");
        } else {
          return v.ok() ? std::string("<nil>") : "error=" + v.message();
        }
      },
      arg.value());
}

std::string BadVerb(char verb, const Arg& arg) {
  std::string out = "%!";
  out += verb;
  out += '(';
  out += Describe(arg);
  out += ')';
  return out;
}

std::string FormatOne(char verb, const Arg& arg) {
  const auto& v = arg.value();
  if (const auto* s = std::get_if<std::string>(&v)) {
    if (verb == 'v' || verb == 's') return *s;
    if (verb == 'q') return Quote(*s);
  } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
    if (verb == 'v' || verb == 'd') return std::to_string(*i);
    if (verb == 'q') return QuoteRune(*i);
  } else if (const auto* u = std::get_if<std::uint64_t>(&v)) {
    if (verb == 'v' || verb == 'd') return std::to_string(*u);
    if (verb == 'q') return QuoteRune(*u > 0x7FFFFFFF ? -1 : static_cast<std::int64_t>(*u));
  } else if (const auto* b = std::get_if<bool>(&v)) {
    if (verb == 'v') return *b ? "true" : "false";
  } else if (const auto* e = std::get_if<base::Error>(&v)) {
    if (e->ok()) {
      if (verb == 'v') return "<nil>";
    } else {
      if (verb == 'v' || verb == 's') return e->message();
      if (verb == 'q') return Quote(e->message());
    }
  }
  return BadVerb(verb, arg);
}

}  // namespace

bool IsPrintable(char32_t code_point) {
  const auto it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), code_point,
                                   [](char32_t cp, const Range& r) { return cp < r.first; });
  return it != std::begin(kPrintable) && code_point <= std::prev(it)->last;
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = proto::ValidUtf8Length(text, at);
    if (length == 0) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(text[at]), 2);
      ++at;
      continue;
    }
    AppendEscapedRune(out, DecodeValid(text, at, length), '"');
    at += length;
  }
  out += '"';
  return out;
}

std::string Format(std::string_view format, std::span<const Arg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  std::size_t next_arg = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 == format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    const char verb = format[++i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next_arg == args.size()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    out += FormatOne(verb, args[next_arg++]);
  }
  if (next_arg < args.size()) {
    out += "%!(EXTRA ";
    for (std::size_t i = next_arg; i < args.size(); ++i) {
      if (i != next_arg) out += ", ";
      out += Describe(args[i]);
    }
    out += ')';
  }
  return out;
}

}  // namespace logging
