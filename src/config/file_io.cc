#include "config/file_io.h"

#include <system_error>

namespace config {

base::Error MakeDirectories(const std::filesystem::path& path, FileMode mode) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return {};
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty() && parent != path) {
    if (auto err = MakeDirectories(parent, mode)) return err;
  }
  base::Error err = MakeDirectory(path, mode);
  // Another process may have made it in the meantime.
  if (err && std::filesystem::is_directory(path, ec)) return {};
  return err;
}

bool EntryExists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace config
