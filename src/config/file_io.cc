/*
 * Keeps process-wide settings for file trust checks and refusal reporting, and builds directory
 * trees. One mutex guards the owner list and the log callback, and refusals are formatted with
 * RefusalLine and passed to that callback.
 */
#include "config/file_io.h"

#include <mutex>
#include <system_error>
#include <utility>

#include "text/quote.h"

namespace config {
namespace {

struct TrustSettings {
  std::mutex mu;
  std::vector<std::string> owners;
  std::function<void(const std::string&)> log;
};

TrustSettings& Settings() {
  static TrustSettings settings;
  return settings;
}

std::string PathUtf8(const std::filesystem::path& path) {
  try {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  } catch (const std::exception&) {
    // A path that cannot be converted to UTF-8 is shown as a question mark instead of throwing.
    return "?";
  }
}

}  // namespace

void SetTrustedFileOwners(std::vector<std::string> owners) {
  const std::lock_guard lock(Settings().mu);
  Settings().owners = std::move(owners);
}

const std::vector<std::string>& TrustedFileOwners() {
  // Set once at start, before other threads read it.
  return Settings().owners;
}

void SetFileRefusalLog(std::function<void(const std::string& line)> log) {
  const std::lock_guard lock(Settings().mu);
  Settings().log = std::move(log);
}

void ReportFileRefusal(FileRefusal refusal, const std::filesystem::path& path, const OpenedFileFacts& facts) {
  if (refusal == FileRefusal::kNone) return;
  // The callback is copied under the lock and called after the lock is released, so a callback
  // that calls SetFileRefusalLog does not deadlock on the non-recursive mutex.
  std::function<void(const std::string&)> log;
  {
    const std::lock_guard lock(Settings().mu);
    log = Settings().log;
  }
  if (log) log(RefusalLine(refusal, text::Quote(PathUtf8(path)), facts));
}

base::Error MakeDirectories(const std::filesystem::path& path, FileMode mode) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return {};
  const std::filesystem::path parent = path.parent_path();
  // The root's parent is itself and a single relative name has an empty parent; both end the
  // recursion.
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
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace config
