#pragma once
// The three directories of the program:
//   program directory       the directory of the running executable
//   user data directory     %APPDATA%\KorvelTessaron (window mode)
//   machine data directory  %ProgramData%\KorvelTessaron, "C:\ProgramData"
//                           when ProgramData is empty (service and agent; also
//                           status, command, agent.pid and the log)
// Paths are joined with the platform's rules; an empty element is skipped,
// so an unset APPDATA gives the relative path "KorvelTessaron".
// The *From functions are pure; the others read the environment.

#include <filesystem>

namespace config {

inline constexpr char kDataDirName[] = "KorvelTessaron";

std::filesystem::path MachineDataDirFrom(const std::filesystem::path& program_data_env);
std::filesystem::path UserDataDirFrom(const std::filesystem::path& app_data_env);

std::filesystem::path programDataDir();  // the machine data directory
std::filesystem::path UserDataDir();
// The running executable's full path; empty if it cannot be found.
std::filesystem::path ExecutablePath();
// The directory of ExecutablePath(); empty if that is.
std::filesystem::path ProgramDir();

// The value of an environment variable, empty when it is unset.
std::filesystem::path EnvironmentPath(const char* name);

}  // namespace config
