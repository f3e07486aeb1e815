#include "service/agent_args.h"

#include <string_view>

namespace service {

core::ProcessMode AgentProcessMode(std::span<const std::string> args) {
  constexpr std::string_view kDesk = "-desk=";
  core::ProcessMode mode;
  mode.agent = true;
  for (const std::string& arg : args) {
    if (arg == "-secure") mode.secure = true;
    if (arg == "-follow") mode.follow = true;
    // "-desk=" alone names no desktop.
    if (arg.size() > kDesk.size() && arg.starts_with(kDesk)) mode.startDesktop = arg.substr(kDesk.size());
  }
  return mode;
}

}  // namespace service
