/*
 * Derives the data directories from environment values and the program directory from the
 * executable path.
 */
#include "config/dirs.h"

namespace config {

std::filesystem::path MachineDataDirFrom(const std::filesystem::path& program_data_env) {
  // For example, an empty ProgramData gives C:\ProgramData\KorvelTessaron.
  const std::filesystem::path base = program_data_env.empty() ? std::filesystem::path("C:\\ProgramData") : program_data_env;
  return base / kDataDirName;
}

std::filesystem::path UserDataDirFrom(const std::filesystem::path& app_data_env) {
  return app_data_env / kDataDirName;  // an empty base gives just the name
}

std::filesystem::path programDataDir() { return MachineDataDirFrom(EnvironmentPath("ProgramData")); }

// An empty executable path has an empty parent, so ProgramDir is empty too.
std::filesystem::path ProgramDir() { return ExecutablePath().parent_path(); }

std::filesystem::path UserDataDir() { return UserDataDirFrom(EnvironmentPath("APPDATA")); }

}  // namespace config
