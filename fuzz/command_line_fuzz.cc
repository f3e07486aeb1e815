// The command line as anyone starting the program may write it: the input
// is split at NUL bytes into arguments. The mode decided must depend on the
// mode words alone, and an agent's desktop name must be one argument's rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "modes/mode_scan.h"
#include "service/agent_args.h"

namespace {

bool IsModeWord(std::string_view arg) {
  for (std::string_view word : {"agent", "service", "install-service", "uninstall-service"}) {
    if (arg.size() == word.size() + 1 && (arg[0] == '-' || arg[0] == '/') && arg.substr(1) == word) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    args.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }

  std::vector<std::string> mode_words;
  for (const std::string& arg : args) {
    if (IsModeWord(arg)) mode_words.push_back(arg);
  }
  if (modes::ScanMode(args) != modes::ScanMode(mode_words)) std::abort();
  if ((modes::ScanMode(args) == modes::Mode::kWindow) != mode_words.empty()) std::abort();
  (void)modes::StartHidden(args);

  const core::ProcessMode mode = service::AgentProcessMode(args);
  if (!mode.agent || mode.service) std::abort();
  if (!mode.startDesktop.empty()) {
    bool named = false;
    for (const std::string& arg : args) named = named || arg == "-desk=" + mode.startDesktop;
    if (!named) std::abort();
  }
  return 0;
}
