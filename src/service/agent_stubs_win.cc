// Placeholders until the agent lands.
#include "service/service_modes_win.h"
#include "service/status_file.h"

namespace service {

void RunAgent(const std::vector<std::string>&) {}

std::filesystem::path StatusFilePath(const std::filesystem::path& dir) { return dir / "status.json"; }
std::filesystem::path CommandFilePath(const std::filesystem::path& dir) { return dir / "command.txt"; }
void WriteStatusFile(const std::filesystem::path&, const SvcStatusFile&) {}
bool ReadStatusFile(const std::filesystem::path&, SvcStatusFile* out) {
  *out = {};
  return false;
}
bool WriteDisconnectCommand(const std::filesystem::path&) { return false; }

}  // namespace service
