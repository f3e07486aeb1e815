#pragma once
// Ctrl+Alt+Del through SendSAS of "sas.dll", which is loaded from the system
// directory at the first call and kept for the life of the process.
// Any thread.

#include <cstdint>

namespace win {

// asUser: true when an ordinary process (the window, an agent the user
// started) asks on behalf of the user; false for the service and the agent
// the service started. SendSAS itself reports nothing, so the result is 0
// once the call was made, else the system error of loading "sas.dll" or
// finding SendSAS in it.
std::uint32_t SendSAS(bool asUser);

}  // namespace win
