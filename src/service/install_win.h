#pragma once
// Installation and removal of the service, and the pieces they are made of.
// Run in a short-lived (elevated) process of their own. Texts are UTF-8.

#include <filesystem>
#include <string>

namespace service {

// The folder under Program Files that holds the copy of the executable the
// service runs (administrators only may change it), or empty.
std::filesystem::path InstallFolder();

// Switches the logon policy value "SoftwareSASGeneration" on or off.
void setSASPolicy(bool on);
// Creates the machine data directory and copies configuration and state
// into it where they are missing there.
void prepareProgramData(const std::filesystem::path& exe_path);
// Gives the machine data directory its access lists; a failure is logged as
// "icacls fehlgeschlagen: %v (%s)".
void grantUsersWrite(const std::filesystem::path& dir);
// Deletes the entry at `path` unless KeepExistingEntry (entry_trust.h) keeps it.
void DropUntrustedEntry(const std::filesystem::path& path);
// Copies `source` to a new private file `target` unless `target` exists.
void copyIfMissing(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace service
