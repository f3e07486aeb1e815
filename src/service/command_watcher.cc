/*
 * Polls the machine data directory for a disconnect command on a thread of its own. Each pass of
 * watchCommandFile waits one interval and then hands the file to CheckCommandFile.
 */
#include "service/command_watcher.h"

#include <condition_variable>
#include <mutex>

#include "config/file_io.h"
#include "service/status_file.h"

namespace service {

bool CheckCommandFile(const std::filesystem::path& machine_dir, const std::function<void()>& disconnect) {
  const base::Result<std::string> content = config::TakeSmallFile(CommandFilePath(machine_dir), kCommandFileMaxBytes);
  // A missing, unreadable or non-disconnect file returns false. A disconnect command returns true
  // even when no callback was given.
  if (!content.ok() || !IsDisconnectCommand(*content)) return false;
  if (disconnect) disconnect();
  return true;
}

void watchCommandFile(std::stop_token stop, const std::filesystem::path& machine_dir,
                      const std::function<void()>& disconnect, std::chrono::milliseconds interval) {
  // Local to this call, used only for a wait that a stop request can cut short.
  std::mutex m;
  std::condition_variable_any cv;
  for (;;) {
    {
      std::unique_lock lock(m);
      // Nothing else notifies: this returns on the time-out or on stop.
      (void)cv.wait_for(lock, stop, interval, [] { return false; });
      if (stop.stop_requested()) return;
    }
    CheckCommandFile(machine_dir, disconnect);
  }
}

}  // namespace service
