#pragma once
// Appends bytes to a file in one write on a handle opened for appending
// (O_APPEND / FILE_APPEND_DATA) and shared with other writers, so that
// concurrent appends of several processes land whole, one after the other.
// A new file gets mode 0644. Failures are returned, the caller may drop them.

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace logging {

base::Error AppendToFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace logging
