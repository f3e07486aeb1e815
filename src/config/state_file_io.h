#pragma once
// The two file operations that keeping a broken state file needs: a read
// that tells a missing file from a busy one and stops at a size limit, and a
// rename that never replaces what is there. POSIX and Windows
// implementations; thread-safe; neither throws.

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/error.h"

namespace config {

// Reads the whole file if it holds at most `max_bytes`. Error kinds:
// kNotFound (no such file), kBusy (another process has it open without
// sharing, or locked: worth another try), kTooLarge (larger than
// `max_bytes`; not read), kOther for everything else (no access, a folder).
base::Result<std::string> ReadFileUpTo(const std::filesystem::path& path, std::size_t max_bytes);

// Renames `from` to `to`; fails when `to` exists already, so nothing is
// ever replaced.
base::Error RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace config
