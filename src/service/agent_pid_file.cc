#include "service/agent_pid_file.h"

namespace service {

std::string FormatAgentPid(std::uint32_t pid) { return std::to_string(pid); }

std::uint32_t ParseAgentPid(std::string_view content) {
  std::uint64_t value = 0;
  for (const char c : content) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // A number that does not fit names no process of ours.
    if (value > 0xFFFFFFFFull) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace service
