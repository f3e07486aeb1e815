#pragma once
// The few file-system operations the configuration, state and log files need,
// with POSIX and Windows implementations. Paths are std::filesystem::path
// (wide on Windows, so non-ASCII user names work). Every function is
// thread-safe; none throws.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/file_access.h"
#include "config/file_trust.h"

namespace config {

// Processes that others must not steer (the service, its agents, the
// installer) call this once at start, before other threads run: from then on
// every file this layer opens to read, take or append to must be owned by
// one of `owners` (see file_trust.h). Empty (the default) checks no owners.
void SetTrustedFileOwners(std::vector<std::string> owners);
const std::vector<std::string>& TrustedFileOwners();
// Where a refused file is reported ("… – nicht verwendet"); none by default.
void SetFileRefusalLog(std::function<void(const std::string& line)> log);
// Reports `refusal` (if any) to that log; used by the platform layers.
void ReportFileRefusal(FileRefusal refusal, const std::filesystem::path& path, const OpenedFileFacts& facts);

// Reads a file whole, on one handle: the entry is opened without following
// a link and without letting others write or delete it meanwhile, then
// judged on that handle (file_trust.h: a plain file with one name, at most
// `max_bytes`, and a trusted owner where owners are checked), then read
// from it. A refused file gives an error and is reported.
base::Result<std::string> ReadWholeFile(const std::filesystem::path& path,
                                        std::uint64_t max_bytes = kMaxSmallFileBytes);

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

// Takes a small file that others hand in (the window's command): the entry
// is opened without following a link and without waiting for another
// process's opportunistic lock (a held lock makes this pass fail, it does
// not stall it), judged on that handle like ReadWholeFile and read from it.
// A file that passes is then emptied in place, so that a reader who may not
// delete it (an agent running as a user) consumes it all the same and the
// file keeps the access list it was made with; one that does not pass is
// deleted through the handle if this process may (a link itself, never its
// target). An error when nothing could be opened or read and for a refused
// file; an empty file gives empty content.
base::Result<std::string> TakeSmallFile(const std::filesystem::path& path, std::size_t max_bytes);

// Replaces the content of an existing plain file in place, on one handle
// opened without following a link; for a file whose access list lets this
// process write it but whose folder does not let it make new entries.
// Fails when the file is missing, a link or has a second name.
base::Error OverwriteExistingFile(const std::filesystem::path& path, std::string_view data);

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

// Renames `from` to `to`; fails when `to` exists already, so nothing is
// ever replaced (a broken state file is kept aside under a fresh name).
base::Error RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether an entry of any kind exists at `path`.
bool EntryExists(const std::filesystem::path& path);

}  // namespace config
