#pragma once
// The log writer of the executable: appends one time-stamped line to
// "service.log" in the machine data directory, which it creates (0755) if
// missing. Callable from any thread of any process; no lock is taken, each
// line leaves in one append write, so lines of several writers never mix.
// The file is opened and closed per line. Every failure is silent: the line is
// lost and the caller goes on.
//
//   logging::Logf("Agent gestartet (secure=%v, Desktop=%q)", secure, desktop);

#include <array>
#include <filesystem>
#include <span>
#include <string_view>

#include "log/arg.h"

namespace logging {

inline constexpr char kLogFileName[] = "service.log";

// The same into "service.log" of `dir`: for tests and tools.
void LogfTo(const std::filesystem::path& dir, std::string_view format, std::span<const Arg> args);

void LogfArgs(std::string_view format, std::span<const Arg> args);

template <typename... Args>
void Logf(std::string_view format, const Args&... args) {
  const std::array<Arg, sizeof...(Args)> list{Arg(args)...};
  LogfArgs(format, list);
}

}  // namespace logging
