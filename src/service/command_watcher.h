#pragma once
// The agent's command watcher: once a second it takes "command.txt" from the
// machine data directory (read and emptied on one handle, see
// config::TakeSmallFile) and disconnects the client when the content is
// exactly "disconnect"; any other content is dropped without effect. An
// empty file holds no command.

#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>

namespace service {

inline constexpr std::chrono::milliseconds kCommandPollInterval{1000};

// One pass: takes the command file in `machine_dir`, if there is one, and
// calls `disconnect` when it asked for that. True when it did.
bool CheckCommandFile(const std::filesystem::path& machine_dir, const std::function<void()>& disconnect);

// Passes every `interval` (a fresh wait each time, raced against `stop`)
// until `stop` is requested. Blocks; run it on a thread of its own.
void watchCommandFile(std::stop_token stop, const std::filesystem::path& machine_dir,
                      const std::function<void()>& disconnect,
                      std::chrono::milliseconds interval = kCommandPollInterval);

}  // namespace service
