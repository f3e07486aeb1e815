/*
 * Formats a log line in a printf-like style: Format walks the pattern, and each verb takes the
 * next argument in order, rendered by FormatOne according to the type the argument holds. A verb
 * that does not suit the type, a missing argument, a trailing percent or leftover arguments never
 * throw; each leaves a visible marker in the output instead. String and error text is escaped so
 * that control characters cannot break the line.
 */
#include "log/format.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <type_traits>

#include "text/quote.h"

namespace logging {
namespace {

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
          // An ok error carries no message and shows as <nil>.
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

// Text as %s and %v show it: as it is, except control characters, which
// are written as \xNN. A value from outside (a device ID sent by the relay,
// an error text) must never start a line of its own in the log.
std::string Plain(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes 0x80 and above pass through unchanged, so UTF-8 text survives; only C0 controls and
    // DEL are escaped, e.g. a newline becomes \x0a.
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
      continue;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

std::string FormatOne(char verb, const Arg& arg) {
  const auto& v = arg.value();
  if (const auto* s = std::get_if<std::string>(&v)) {
    if (verb == 'v' || verb == 's') return Plain(*s);
    if (verb == 'q') return text::Quote(*s);
  } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
    if (verb == 'v' || verb == 'd') return std::to_string(*i);
    if (verb == 'q') return text::QuoteRune(*i);
  } else if (const auto* u = std::get_if<std::uint64_t>(&v)) {
    if (verb == 'v' || verb == 'd') return std::to_string(*u);
    // Values above 0x7FFFFFFF are passed as -1 instead of being narrowed.
    if (verb == 'q') return text::QuoteRune(*u > 0x7FFFFFFF ? -1 : static_cast<std::int64_t>(*u));
  } else if (const auto* b = std::get_if<bool>(&v)) {
    if (verb == 'v') return *b ? "true" : "false";
  } else if (const auto* e = std::get_if<base::Error>(&v)) {
    if (e->ok()) {
      if (verb == 'v') return "<nil>";
    } else {
      if (verb == 'v' || verb == 's') return Plain(e->message());
      if (verb == 'q') return text::Quote(e->message());
    }
  }
  return BadVerb(verb, arg);
}

}  // namespace


std::string Format(std::string_view format, std::span<const Arg> args) {
  std::string out;
  // Allows about 16 bytes per argument; this is only a capacity hint.
  out.reserve(format.size() + 16 * args.size());
  std::size_t next_arg = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // A percent sign as the last character has no verb, so the marker ends the text, though
    // leftover arguments are still listed.
    if (i + 1 == format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    const char verb = format[++i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    // Once the arguments run out, each further verb writes a marker such as %!d(MISSING) and
    // formatting goes on.
    if (next_arg == args.size()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    out += FormatOne(verb, args[next_arg++]);
  }
  // Unused arguments are listed after the text, e.g. Format("a", {1, "x"}) gives a%!(EXTRA int=1,
  // string=x).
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
