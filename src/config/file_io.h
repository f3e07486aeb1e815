#pragma once
// The few file-system operations the configuration, state and log files need,
// with POSIX and Windows implementations. Paths are std::filesystem::path
// (wide on Windows, so non-ASCII user names work). Every function is
// thread-safe; none throws.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "config/file_access.h"

namespace config {

base::Result<std::string> ReadWholeFile(const std::filesystem::path& path);

enum class Durability { kNone, kFlushToDisk };

// Creates or truncates `path` and writes `data`. A new file gets `mode`; an
// existing file keeps its permissions, except that a private mode (no bits
// for group and others) is always enforced, as such files hold keys.
base::Error WriteWholeFile(const std::filesystem::path& path, std::string_view data, FileMode mode,
                           Durability durability = Durability::kNone);

// Creates one directory with `mode`; fails if it cannot be made (also when
// it exists).
base::Error MakeDirectory(const std::filesystem::path& path, FileMode mode);

// Creates `path` and any missing parents, each new one with `mode`.
// Directories that exist already are left as they are.
base::Error MakeDirectories(const std::filesystem::path& path, FileMode mode);

// Renames `from` to `to`, replacing `to` in one step: a reader sees either the
// old or the new file, never a mixture or none.
base::Error AtomicReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether an entry of any kind exists at `path`.
bool EntryExists(const std::filesystem::path& path);

}  // namespace config
