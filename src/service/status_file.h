#pragma once
// The agent's status file ("status.json") and the window's command file
// ("command.txt") in the machine data directory.

#include <filesystem>
#include <string>

namespace service {

// What the agent tells the window. Written in this member order.
struct SvcStatusFile {
  std::string ID;
  std::string Password;
  bool Connected = false;
  bool InSession = false;
  bool HasFixed = false;
  std::string Err;

  bool operator==(const SvcStatusFile&) const = default;
};

std::filesystem::path StatusFilePath(const std::filesystem::path& machine_dir);
std::filesystem::path CommandFilePath(const std::filesystem::path& machine_dir);

// Temp file and rename, so a reader sees the old or the new whole file.
// Reports nothing.
void WriteStatusFile(const std::filesystem::path& machine_dir, const SvcStatusFile& status);
// True only if the file was read and decoded; `out` is filled as far as it
// could be in any case.
bool ReadStatusFile(const std::filesystem::path& machine_dir, SvcStatusFile* out);
// The window's disconnect request: exactly the ten bytes "disconnect".
// Errors are ignored (false).
bool WriteDisconnectCommand(const std::filesystem::path& machine_dir);

}  // namespace service
