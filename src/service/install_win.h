#pragma once
// Installation and removal of the service, and the pieces they are made of.
// Run in a short-lived (elevated) process of their own. Texts are UTF-8.

#include <filesystem>
#include <string>

#include "base/error.h"

namespace service {

// The folder under Program Files that holds the copy of the executable the
// service runs (administrators only may change it), or empty.
std::filesystem::path InstallFolder();

// Switches the logon policy value "SoftwareSASGeneration" on or off.
void setSASPolicy(bool on);
// Makes the machine data directory trustworthy (a folder or file someone
// else made is moved aside, see config::SecureMachineDataDir) and copies
// configuration and state into it where they are missing there.
void prepareProgramData(const std::filesystem::path& exe_path);
// Gives the machine data directory its access lists; a failure is logged as
// "icacls fehlgeschlagen: %v (%s)".
void grantUsersWrite(const std::filesystem::path& dir);
// Copies `source` (read on one handle: no link, at most a small file's
// size) to a new private file `target` unless an entry `target` exists.
void copyIfMissing(const std::filesystem::path& source, const std::filesystem::path& target);

// The executable the service is to run, copied from `exe` on one handle:
// `exe` is opened without sharing write or delete access and must be the
// very file this process runs from (compared on the mapped image, not by
// name: a user may rename his copy and put another file in its place
// between the elevation prompt and the copy); its bytes go into a fresh
// file in `folder`, which then replaces `folder`/<name of exe>. Returns the
// copy's path, or an error (the file that was found is then not used).
base::Result<std::filesystem::path> CopyRunningExecutable(const std::filesystem::path& exe,
                                                          const std::filesystem::path& folder);

}  // namespace service
