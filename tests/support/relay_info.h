#pragma once
// Where the native test relay listens, as scripts/wine-tests.sh passes it in
// VELMORA_RELAY: "ws=<port>;wss=<port>;sha256=<hex>;name=<host>;...".
// Empty when the variable is not set (the tests that need a relay skip).

#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace testsupport {

inline std::map<std::string, std::string> RelayInfo() {
  std::map<std::string, std::string> info;
  const char* env = std::getenv("VELMORA_RELAY");
  std::string_view rest = env != nullptr ? env : "";
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    const std::string_view item = rest.substr(0, end);
    const std::size_t eq = item.find('=');
    if (eq != std::string_view::npos) info[std::string(item.substr(0, eq))] = std::string(item.substr(eq + 1));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return info;
}

// A port from RelayInfo, 0 when absent or not a port.
inline int RelayPort(const std::map<std::string, std::string>& info, const std::string& key) {
  const auto it = info.find(key);
  if (it == info.end()) return 0;
  const long value = std::strtol(it->second.c_str(), nullptr, 10);
  return value > 0 && value < 65536 ? static_cast<int>(value) : 0;
}

}  // namespace testsupport
