#pragma once
// The configuration file "korvel-client.json" and the state file
// "state.json" of a data directory (see dirs.h for the directories).
//
// Nothing here reports to the user or the log. Reading never fails: a missing
// or broken file gives empty fields. Thread-safe; saves of one state file must
// be ordered by the caller (the client's lock does that).

#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "records/config.h"

namespace config {

inline constexpr char kConfigFileName[] = "korvel-client.json";
inline constexpr char kStateFileName[] = "state.json";
inline constexpr char kStateTempFileName[] = "state.json.tmp";

// Whether the machine data directory holds a configuration or a state file.
bool serviceDeploymentExists();
bool serviceDeploymentExistsIn(const std::filesystem::path& machine_data_dir);

// Reads "korvel-client.json" from the program directory, then from
// `data_dir`, both into one record, stopping after the first file that
// decodes with a non-empty server; fields the first file set stay when the
// second lacks them. A leading byte-order mark is skipped. An empty Server in
// the result means the device is not set up. An empty directory is skipped.
core::Config loadConfig(const std::filesystem::path& data_dir);
core::Config loadConfig(const std::filesystem::path& program_dir, const std::filesystem::path& data_dir);

// Reads "state.json" of `data_dir`; fields that could be read are kept even
// when others have the wrong type. A leading byte-order mark is skipped. The
// window and the agent load through loadStateKeepingBroken (state_recovery.h),
// which keeps a broken file instead of letting it be overwritten.
core::State loadState(const std::filesystem::path& data_dir);

// Writes "state.json" in `data_dir` (made 0700 if missing) through
// "state.json.tmp" (0600, flushed to disk) and a rename, so a reader sees the
// old or the new file whole. If the temporary file cannot be written the old
// file stays. Reports nothing; a state that cannot be written lives on only
// in memory.
void saveState(const std::filesystem::path& data_dir, const core::State& state);

// Writes the configuration to the program directory (0644) or, if that
// fails, to `data_dir` (made 0700 if missing; file 0600), in place.
// Returns the path written.
base::Result<std::filesystem::path> saveClientConfig(std::string_view server, std::string_view code,
                                                     std::string_view fingerprint,
                                                     const std::filesystem::path& data_dir);
base::Result<std::filesystem::path> saveClientConfig(std::string_view server, std::string_view code,
                                                     std::string_view fingerprint,
                                                     const std::filesystem::path& program_dir,
                                                     const std::filesystem::path& data_dir);

}  // namespace config
