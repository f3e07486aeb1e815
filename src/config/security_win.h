#pragma once
// Windows form of the permission bits (see file_access.h): a security
// descriptor whose DACL names the current user, SYSTEM, Administrators and,
// for shared modes, Everyone; protected for private modes.

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "config/file_access.h"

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

// The owner of the file or directory at `path` (not of a link's target), as
// "S-1-..."; empty when it cannot be read.
std::string FileOwnerSid(const std::filesystem::path& path);
// Makes Administrators the owner of `path` (not of a link's target): an
// owner may always rewrite the access list, so a user who made the entry
// first must not stay its owner.
base::Error TakeOwnership(const std::filesystem::path& path);

// The machine data directory's access lists (machine_access.h): the
// directory's own and that of service.log, which is created if missing; the
// directory and the files it names get Administrators as their owner.
base::Error SecureMachineDataDir(const std::filesystem::path& dir);

// Gives the user `sid` what an agent running under his account needs
// (AgentUserGrants); files that do not exist yet are skipped.
base::Error GrantAgentUser(const std::filesystem::path& dir, std::string_view sid);

// UTF-8 text of a path for messages.
std::string PathText(const std::filesystem::path& path);

}  // namespace config
