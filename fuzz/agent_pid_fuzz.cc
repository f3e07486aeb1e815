// agent.pid as anyone who can write it might leave it: any bytes give a
// number or 0, and a number read back from its own digits is itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/agent_pid_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const std::uint32_t pid = service::ParseAgentPid(content);
  if (pid != 0 && service::ParseAgentPid(service::FormatAgentPid(pid)) != pid) std::abort();
  if (pid != 0 && (content.empty() || content[0] < '0' || content[0] > '9')) std::abort();
  return 0;
}
