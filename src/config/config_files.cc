/*
 * Loads and saves the client configuration and the state file. Reads go through ReadWholeFile,
 * drop a byte-order mark and then decode, and any failure leaves default fields. The state is
 * saved through a flushed temporary file and a rename. The configuration is written in place to
 * the program directory or, if that fails, to the data directory.
 */
#include "config/config_files.h"

#include <string>
#include <vector>

#include "config/dirs.h"
#include "config/file_access.h"
#include "config/file_io.h"
#include "config/records.h"

namespace config {

bool serviceDeploymentExists() { return serviceDeploymentExistsIn(programDataDir()); }

bool serviceDeploymentExistsIn(const std::filesystem::path& machine_data_dir) {
  // A link counts too, even one whose target is gone, since EntryExists does not follow it.
  return EntryExists(machine_data_dir / kConfigFileName) || EntryExists(machine_data_dir / kStateFileName);
}

core::Config loadConfig(const std::filesystem::path& data_dir) { return loadConfig(ProgramDir(), data_dir); }

core::Config loadConfig(const std::filesystem::path& program_dir, const std::filesystem::path& data_dir) {
  std::vector<std::filesystem::path> candidates;
  if (!program_dir.empty()) candidates.push_back(program_dir / kConfigFileName);  // empty: executable not found
  if (!data_dir.empty()) candidates.push_back(data_dir / kConfigFileName);  // empty: not to be read
  core::Config config;
  // Both files decode into the same record, so the loop goes on to the data directory only while
  // no decode has succeeded with a non-empty Server.
  for (const std::filesystem::path& candidate : candidates) {
    const base::Result<std::string> content = ReadWholeFile(candidate);
    if (!content.ok()) continue;
    const base::Error err = DecodeConfig(StripByteOrderMark(*content), config);
    if (err.ok() && !config.Server.empty()) break;
  }
  return config;
}

core::State loadState(const std::filesystem::path& data_dir) {
  core::State state;
  const base::Result<std::string> content = ReadWholeFile(data_dir / kStateFileName);
  // A decode error is ignored, and state keeps whatever the decoder stored.
  if (content.ok()) (void)DecodeState(StripByteOrderMark(*content), state);
  return state;
}

void saveState(const std::filesystem::path& data_dir, const core::State& state) {
  (void)MakeDirectories(data_dir, kPrivateDirMode);
  const std::filesystem::path temp = data_dir / kStateTempFileName;
  // WriteFreshFile returns an error that is true on failure; the rename is then skipped and the
  // old state file stays as it was.
  if (WriteFreshFile(temp, EncodeState(state), kPrivateFileMode, Durability::kFlushToDisk)) return;
  (void)AtomicReplace(temp, data_dir / kStateFileName);
}

base::Result<std::filesystem::path> saveClientConfig(std::string_view server, std::string_view code,
                                                     std::string_view fingerprint,
                                                     const std::filesystem::path& data_dir) {
  return saveClientConfig(server, code, fingerprint, ProgramDir(), data_dir);
}

base::Result<std::filesystem::path> saveClientConfig(std::string_view server, std::string_view code,
                                                     std::string_view fingerprint,
                                                     const std::filesystem::path& program_dir,
                                                     const std::filesystem::path& data_dir) {
  core::Config config;
  config.Server = server;
  config.Enroll = code;
  config.Fingerprint = fingerprint;
  const std::string content = EncodeConfig(config);
  if (!program_dir.empty()) {
    const std::filesystem::path path = program_dir / kConfigFileName;
    // An Error converts to true on failure, so a successful write returns the program-directory
    // path and only a failure falls through to the data directory.
    if (!WriteWholeFile(path, content, kSharedFileMode)) return path;
  }
  (void)MakeDirectories(data_dir, kPrivateDirMode);
  const std::filesystem::path path = data_dir / kConfigFileName;
  if (auto err = WriteWholeFile(path, content, kPrivateFileMode)) return err;
  return path;
}

}  // namespace config
