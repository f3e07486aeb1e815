#pragma once
// What permission bits mean for the files and directories we create.
// On Linux the bits go to the file system as they are. Windows has no such
// bits, so their intent is described as an access list here (pure, testable
// everywhere) and turned into a security descriptor by the Windows layer:
//   owner bits  -> the creating user, SYSTEM and Administrators get full access
//   group/other -> Everyone gets the union of those bits (read, write, execute)
// A private mode (no bits for group and others) gives a protected list:
// nothing is inherited from the parent, so a 0600 state file holding keys
// stays private even in a directory that others may write. A shared mode
// keeps what the parent passes on: the grant that the service installation
// puts on the machine data directory must still reach the log, status and
// command files made there later.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace config {

// Owner/group/others bits, e.g. 0600.
using FileMode = unsigned;
inline constexpr FileMode kPrivateFileMode = 0600;
inline constexpr FileMode kPrivateDirMode = 0700;
inline constexpr FileMode kSharedFileMode = 0644;
inline constexpr FileMode kSharedDirMode = 0755;

enum class Trustee { kOwner, kSystem, kAdministrators, kEveryone };

// Windows file access masks, spelled out so this stays portable.
inline constexpr std::uint32_t kFileAllAccess = 0x001F01FF;
inline constexpr std::uint32_t kFileGenericRead = 0x00120089;
inline constexpr std::uint32_t kFileGenericWrite = 0x00120116;
inline constexpr std::uint32_t kFileGenericExecute = 0x001200A0;

struct AccessEntry {
  Trustee trustee;
  std::uint32_t rights;

  bool operator==(const AccessEntry&) const = default;
};

struct AccessDescription {
  bool protect = false;      // inherit nothing from the parent
  bool inheritable = false;  // directories: entries pass on to new children
  std::vector<AccessEntry> entries;

  bool operator==(const AccessDescription&) const = default;
};

AccessDescription DescribeAccess(FileMode mode, bool directory);

// The description as an SDDL DACL ("D:P(A;;0x1f01ff;;;SY)...", "D:" without
// protection), with
// `owner_sid` (e.g. "S-1-5-21-...") standing for kOwner. An owner that is
// SYSTEM itself gets no second entry; an unknown owner (empty) gets none.
std::string AccessSddl(const AccessDescription& access, std::string_view owner_sid);

}  // namespace config
