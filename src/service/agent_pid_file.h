#pragma once
// "agent.pid" in the machine data directory: the decimal process ID of the
// last agent the service started, ASCII digits only, no line end. Pure.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace service {

inline constexpr char kAgentPidFileName[] = "agent.pid";
// Written first, then renamed onto "agent.pid": the name is never free for
// a moment, and nothing that lies there is ever written through.
inline constexpr char kAgentPidTempFileName[] = "agent.pid.tmp";
// Longer than any 32-bit number with some slack; a larger file is not read.
inline constexpr std::size_t kAgentPidMaxBytes = 32;

std::string FormatAgentPid(std::uint32_t pid);

// The leading ASCII digits as a 32-bit number; reading stops at the first
// other character. 0 (meaning "nothing to do") when there are no leading
// digits or the number does not fit 32 bits.
std::uint32_t ParseAgentPid(std::string_view content);

// Whether the process that "agent.pid" names may be ended as a stale agent,
// decided on what was read from the open process handle: it must run our
// executable (`image`, its full path, equal to `our_image` without regard
// to ASCII letter case) and run as the local system account or as the
// account of the caller itself (`own_user`): never another user's program,
// even one started from our executable, like that user's window. Agents
// started with a user's token end through the quit event instead.
bool MayEndStaleAgent(std::string_view image, std::string_view our_image, std::string_view process_user,
                      std::string_view own_user);

}  // namespace service
