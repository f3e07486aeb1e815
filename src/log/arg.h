#pragma once
// One argument of a log format: text, a signed or unsigned integer, a boolean
// or an error. Arguments own their text, so a list of them may be kept.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"

namespace logging {

class Arg {
 public:
  using Value = std::variant<std::string, std::int64_t, std::uint64_t, bool, base::Error>;

  Arg(std::string_view text) : value_(std::string(text)) {}  // NOLINT(google-explicit-constructor)
  Arg(const std::string& text) : value_(text) {}             // NOLINT
  Arg(const char* text) : value_(std::string(text ? text : "")) {}  // NOLINT
  Arg(bool b) : value_(b) {}                                  // NOLINT
  template <std::signed_integral T>
  Arg(T n) : value_(static_cast<std::int64_t>(n)) {}  // NOLINT
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  Arg(T n) : value_(static_cast<std::uint64_t>(n)) {}  // NOLINT
  Arg(const base::Error& err) : value_(err) {}  // NOLINT

  const Value& value() const { return value_; }

 private:
  Value value_;
};

}  // namespace logging
