#pragma once
// Loading "state.json" so that the identity in it is never lost: a file that
// is busy for a moment is read again after a short wait; a file that cannot
// be used (not JSON, an ID without its key, wrongly typed members, too large,
// unreadable) is moved aside under "state.json.broken-<UTC time>" in the same
// folder before a new identity is made; a file that is still busy after the
// last try, or that cannot be moved, is left as it is, and the new identity
// then lives only for this run (its saves are dropped), so the next start
// finds the old file again.
//
// Decisions only; the file system, the wait and the clock come in through
// StateFileAccess, so every case is tested without real locks or sleeps.
// Reports nothing itself: the caller writes `log` to its log.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "records/config.h"

namespace config {

// A state file is a few hundred bytes; anything far larger is not one.
inline constexpr std::size_t kMaxStateFileBytes = 64 * 1024;
// Five tries 200 ms apart: a reader or virus scanner that holds the file
// without sharing lets go within that second.
inline constexpr int kStateReadTries = 5;
inline constexpr std::chrono::milliseconds kStateReadRetryWait{200};
inline constexpr char kBrokenStateFilePrefix[] = "state.json.broken-";

struct StateFileAccess {
  // Reads the whole file up to a limit (ReadWholeFile's checks and error kinds).
  std::function<base::Result<std::string>(const std::filesystem::path&, std::size_t)> read;
  // Renames without replacing (RenameWithoutReplacing).
  std::function<base::Error(const std::filesystem::path&, const std::filesystem::path&)> rename;
  std::function<void(std::chrono::milliseconds)> wait;
  std::function<std::chrono::system_clock::time_point()> now;

  // The real file system, a real sleep and the system clock.
  static StateFileAccess System();
};

enum class StateFileOutcome {
  kUsed,         // the identity in the file is used
  kMissing,      // no file (first start): a new identity is made and saved
  kMovedAside,   // kept under `moved_to`: a new identity is made and saved
  kLeftInPlace,  // busy or immovable: untouched; the new identity is not saved
};

struct LoadedState {
  core::State state;
  StateFileOutcome outcome = StateFileOutcome::kMissing;
  std::filesystem::path moved_to;  // kMovedAside only
  std::vector<std::string> log;    // log messages, in order (without a prefix)
};

// Why `content` cannot be used as a state file; empty if it can, and then
// `state` holds it. A leading UTF-8 byte-order mark is skipped (an editor
// adds one; the identity behind it is whole). A wrongly typed "fixedKey"
// only loses that key; the identity stays.
std::string StateContentProblem(std::string_view content, core::State& state);

// "state.json.broken-YYYYMMDD-HHMMSS" in UTC; from the second attempt on
// with "-<attempt>" added.
std::string BrokenStateFileName(std::chrono::system_clock::time_point when, int attempt);

LoadedState loadStateKeepingBroken(const std::filesystem::path& data_dir, const StateFileAccess& access);
LoadedState loadStateKeepingBroken(const std::filesystem::path& data_dir);

// The client's save function for `data_dir`: saveState, unless the load left
// an unread file in place, which must not be replaced.
std::function<void(const core::State&)> stateSaver(const std::filesystem::path& data_dir, const LoadedState& loaded);

}  // namespace config
