#pragma once
// "agent.pid" in the machine data directory: the decimal process ID of the
// last agent the service started, ASCII digits only, no line end. Pure.

#include <cstdint>
#include <string>
#include <string_view>

namespace service {

inline constexpr char kAgentPidFileName[] = "agent.pid";

std::string FormatAgentPid(std::uint32_t pid);

// The leading ASCII digits as a 32-bit number; reading stops at the first
// other character. 0 (meaning "nothing to do") when there are no leading
// digits or the number does not fit 32 bits.
std::uint32_t ParseAgentPid(std::string_view content);

}  // namespace service
