#pragma once
// The few file-system operations the configuration, state and log files need,
// with POSIX and Windows implementations. Paths are std::filesystem::path
// (wide on Windows, so non-ASCII user names work). Every function is
// thread-safe; none throws.

#include <cstddef>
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

// For temporary files in a folder that other users may add to: removes a
// stale entry of that name first (a link itself, never what it points to),
// then creates the file exclusively without following a link, so a planted
// entry makes the write fail instead of redirecting it. Otherwise like
// WriteWholeFile.
base::Error WriteFreshFile(const std::filesystem::path& path, std::string_view data, FileMode mode,
                           Durability durability = Durability::kNone);

// Reads and removes a small file that others may have placed: the entry is
// opened without following a link and read only if it is a plain file (no
// link, no second name) of at most `max_bytes`; the entry is then deleted
// through the handle that was opened, whatever it held (a link is removed,
// never its target). An error when nothing could be opened or read; a file
// that was deleted unread also gives an error.
base::Result<std::string> TakeSmallFile(const std::filesystem::path& path, std::size_t max_bytes);

// Creates one directory with `mode`; fails if it cannot be made (also when
// it exists).
base::Error MakeDirectory(const std::filesystem::path& path, FileMode mode);

// Creates `path` and any missing parents, each new one with `mode`.
// Directories that exist already are left as they are.
base::Error MakeDirectories(const std::filesystem::path& path, FileMode mode);

// Renames `from` to `to`, replacing `to` in one step: a reader sees either the
// old or the new file, never a mixture or none.
// On Windows a file that someone has open cannot be replaced; the rename is
// tried again for about half a second before it fails.
base::Error AtomicReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether an entry of any kind exists at `path`.
bool EntryExists(const std::filesystem::path& path);

}  // namespace config
