/*
 * Reads environment variables and the executable path on POSIX systems.
 */
#include <cstdlib>
#include <system_error>

#include "config/dirs.h"

namespace config {

std::filesystem::path EnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::filesystem::path(value) : std::filesystem::path();
}

std::filesystem::path ExecutablePath() {
  std::error_code ec;
  // Without a readable /proc/self/exe link, the error code turns into an empty path.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

}  // namespace config
