#include "log/logf.h"

#include "config/dirs.h"
#include "config/file_access.h"
#include "config/file_io.h"
#include "log/append_file.h"
#include "log/format.h"
#include "log/log_line.h"

namespace logging {

void LogfTo(const std::filesystem::path& dir, std::string_view format, std::span<const Arg> args) {
  (void)config::MakeDirectories(dir, config::kSharedDirMode);
  const std::string line = MakeLine(LocalNow(), Format(format, args));
  (void)AppendToFile(dir / kLogFileName, line);
}

void LogfArgs(std::string_view format, std::span<const Arg> args) {
  try {
    LogfTo(config::programDataDir(), format, args);
  } catch (...) {
    // Logging never stops the caller, not even when memory runs out.
  }
}

}  // namespace logging
