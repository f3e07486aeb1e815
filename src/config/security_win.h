#pragma once
// Windows form of the permission bits (see file_access.h): a security
// descriptor whose DACL names the current user, SYSTEM, Administrators and,
// for shared modes, Everyone; protected for private modes.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "config/file_access.h"
#include "config/file_trust.h"

namespace config {

// Owns a self-relative security descriptor (LocalFree). Move-only.
class SecurityDescriptor {
 public:
  SecurityDescriptor() = default;
  explicit SecurityDescriptor(PSECURITY_DESCRIPTOR descriptor) : descriptor_(descriptor) {}
  ~SecurityDescriptor() {
    if (descriptor_) LocalFree(descriptor_);
  }
  SecurityDescriptor(SecurityDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, nullptr)) {}
  SecurityDescriptor& operator=(SecurityDescriptor&& other) noexcept {
    std::swap(descriptor_, other.descriptor_);
    return *this;
  }
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;

  PSECURITY_DESCRIPTOR get() const { return descriptor_; }

  // For CreateFileW/CreateDirectoryW; null when empty. Valid while this
  // object lives and is not moved.
  SECURITY_ATTRIBUTES* attributes() {
    if (!descriptor_) return nullptr;
    attributes_ = {sizeof(SECURITY_ATTRIBUTES), descriptor_, FALSE};
    return &attributes_;
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// The descriptor for `mode` with `owner_sid` as the owner's entry (none when
// empty: SYSTEM and Administrators only).
base::Result<SecurityDescriptor> MakeSecurityDescriptor(FileMode mode, bool directory, std::string_view owner_sid);
// The same for the current user.
base::Result<SecurityDescriptor> MakeSecurityDescriptor(FileMode mode, bool directory);

// Replaces the DACL of an open file (opened with WRITE_DAC) by the one for `mode`.
base::Error ApplySecurity(HANDLE file, FileMode mode, bool directory);

// "<what> failed: error <GetLastError()>".
base::Error LastError(std::string_view what);

// Replaces the access list of the file or directory at `path` by the
// protected one in `sddl`. Refuses reparse points and files with more than
// one name (a hard link planted by a user must not hand him another file).
base::Error ApplySddl(const std::filesystem::path& path, std::string_view sddl);

// Opens `path` with `access`, never following a link (a link is opened
// itself) and never waiting for another process's opportunistic lock: a
// held lock makes the open fail with ERROR_CANNOT_BREAK_OPLOCK at once.
// The handle is meant for one short use: it is closed before anyone could
// wait on it. INVALID_HANDLE_VALUE on failure (GetLastError says why).
HANDLE OpenWithoutWaiting(const std::filesystem::path& path, DWORD access, DWORD share, DWORD disposition,
                          SECURITY_ATTRIBUTES* attributes = nullptr, DWORD flags = 0);

// The facts file_trust.h judges, read from an open handle (the owner only
// when the handle has READ_CONTROL). False when they cannot be read.
bool ReadFacts(HANDLE file, OpenedFileFacts* facts);

// Judges an open file by file_trust.h with this process's trusted owners
// (file_io.h) and reports a refusal, unless `report` is false (the log file
// itself). An error when it may not be used.
base::Error CheckOpenedFile(HANDLE file, const std::filesystem::path& path, std::uint64_t max_bytes,
                            bool report = true);

// The owner of an open file or directory, "S-1-..."; empty when unknown.
std::string HandleOwnerSid(HANDLE file);

// From now on this process trusts only files of SYSTEM, the administrators
// and its own account (file_io.h's SetTrustedFileOwners). For the service,
// its agents and the installer, at start.
void TrustOnlyPrivilegedOwners();

// Makes the machine data directory trustworthy, as the service (and the
// installer) runs it at start:
//   - a folder that is a link, not a folder, or not owned by SYSTEM or the
//     administrators (a user made it first, e.g. by starting the window
//     before the service was installed) is moved aside under a name that
//     says so, and made anew: its owner could otherwise change its access
//     list again, keep handles from before, or turn it into a link;
//   - the folder gets its protected access list: users may only look in
//     and traverse it, never add entries;
//   - every file the service or its agents read is opened without following
//     a link and, if it is a link, has a second name, or is owned by anyone
//     but SYSTEM or the administrators, moved aside (never re-owned);
//     otherwise it gets its access list again;
//   - the shared files the window needs are made by the service itself
//     with exactly the rights it needs: "service.log" (append),
//     "command.txt" (write), "status.json" (read; empty until an agent
//     writes it).
// `log` hears what was moved aside. Returns the first failure.
base::Error SecureMachineDataDir(const std::filesystem::path& dir, const std::function<void(const std::string&)>& log);

// Gives the user `sid` what an agent running under his account needs
// (AgentUserGrants): files that do not exist yet are skipped.
base::Error GrantAgentUser(const std::filesystem::path& dir, std::string_view sid);
// Takes that back: the granted files get their own access lists again.
base::Error RevokeAgentUser(const std::filesystem::path& dir);

// UTF-8 text of a path for messages.
std::string PathText(const std::filesystem::path& path);

}  // namespace config
