#pragma once
// core::Logf: the device client's optional log function. Empty by default
// (nothing is logged); only the agent connects it to the log writer, once,
// before any Client is made:
//
//   core::SetLogf([](std::string_view f, std::span<const logging::Arg> a) { logging::LogfArgs(f, a); });
//
// Not synchronised: set it before the client's threads start.

#include <array>
#include <functional>
#include <span>
#include <string_view>
#include <utility>

#include "log/arg.h"

namespace core {

using LogFunction = std::function<void(std::string_view format, std::span<const logging::Arg> args)>;

inline LogFunction& LogfHook() {
  static LogFunction hook;
  return hook;
}

inline void SetLogf(LogFunction function) { LogfHook() = std::move(function); }

template <typename... Args>
void Logf(std::string_view format, const Args&... args) {
  const LogFunction& hook = LogfHook();
  if (!hook) return;
  const std::array<logging::Arg, sizeof...(Args)> list{logging::Arg(args)...};
  hook(format, list);
}

}  // namespace core
