#pragma once
// What the service hands an agent when it starts one: the command line and
// the desktop setting. Pure.

#include <string>
#include <string_view>

namespace service {

inline constexpr char kFallbackDesktop[] = "Default";

// An empty input desktop name stands for "Default".
std::string AgentDesktopName(std::string_view input_desktop);

// "\"<exe>\" -agent -secure -follow -desk=<desktop>" (the desktop unquoted;
// desktop names hold no blanks).
std::string AgentCommandLine(std::string_view exe_path, std::string_view desktop);

// "WinSta0\<desktop>" for the STARTUPINFO desktop field.
std::string AgentStartupDesktop(std::string_view desktop);

// The running executable's file name: the part after the last '\' or '/'.
std::string ExecutableFileName(std::string_view exe_path);

}  // namespace service
