#pragma once
// The agent's own command-line words: "-secure", "-follow" and "-desk="
// followed by a desktop name. Each argument is tested against all three;
// everything else (such as "-agent") is ignored here. Pure.

#include <span>
#include <string>

#include "records/process_mode.h"

namespace service {

// The process mode of an agent: the agent flag always set, the others from
// `args` (the arguments after the program's own name).
core::ProcessMode AgentProcessMode(std::span<const std::string> args);

}  // namespace service
