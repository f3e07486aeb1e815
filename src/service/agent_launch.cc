#include "service/agent_launch.h"

namespace service {

std::string AgentDesktopName(std::string_view input_desktop) {
  return input_desktop.empty() ? std::string(kFallbackDesktop) : std::string(input_desktop);
}

std::string AgentCommandLine(std::string_view exe_path, std::string_view desktop) {
  std::string line = "\"";
  line += exe_path;
  line += "\" -agent -secure -follow -desk=";
  line += desktop;
  return line;
}

std::string AgentStartupDesktop(std::string_view desktop) {
  std::string text = "WinSta0\\";
  text += desktop;
  return text;
}

std::string ExecutableFileName(std::string_view exe_path) {
  const std::size_t slash = exe_path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? exe_path : exe_path.substr(slash + 1));
}

}  // namespace service
