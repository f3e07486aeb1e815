#pragma once
// Who may do what in the machine data directory, as SDDL (pure data, so it
// is tested everywhere; Windows applies it in security_win.cc).
//
// The service and its agents run as SYSTEM and trust what lies there
// (configuration, keys, agent.pid), so:
//   directory     SYSTEM and Administrators full control (inherited);
//                 signed-in users list, read attributes, traverse and add
//                 files (the window's command.txt), nothing inherited to
//                 them; a file's creator may read, write and delete what he
//                 created himself (CREATOR OWNER).
//   service.log   SYSTEM and Administrators full control; signed-in users
//                 append only (the window's start lines).
// Private files (configuration, state, agent.pid) get the private mode of
// file_access.h: owner, SYSTEM and Administrators, nothing inherited.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace config {

inline constexpr char kMachineDirSddl[] =
    "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200ab;;;AU)(A;OIIO;0x13019f;;;CO)";
inline constexpr char kLogFileSddl[] = "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x100084;;;AU)";

// Directory rights of signed-in users: list, add file, read EA, traverse,
// read attributes, read control, synchronize.
inline constexpr std::uint32_t kUsersDirRights = 0x1200AB;
// service.log for signed-in users: append data, read attributes, synchronize.
inline constexpr std::uint32_t kUsersLogRights = 0x100084;
// Read, write and delete (no change of owner or access list).
inline constexpr std::uint32_t kReadWriteDelete = 0x13019F;
inline constexpr std::uint32_t kReadOnly = 0x120089;

// Files that exist already when the directory is secured (an installation
// of an earlier version gave users Modify on everything) get their lists
// put right: private files SYSTEM and Administrators only, the status file
// readable by signed-in users.
inline constexpr char kPrivateFileSddl[] = "D:P(A;;FA;;;SY)(A;;FA;;;BA)";
inline constexpr char kStatusFileSddl[] = "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;AU)";
struct FileAccess {
  std::string file;
  std::string sddl;
  bool operator==(const FileAccess&) const = default;
};
std::vector<FileAccess> ExistingFileAccess();

// What an agent that runs as the signed-in user (no winlogon in its session)
// needs beyond the directory's rights: read the configuration; read and
// replace the state and the status file.
struct UserGrant {
  std::string file;
  std::uint32_t rights;
  bool operator==(const UserGrant&) const = default;
};
std::vector<UserGrant> AgentUserGrants();

// The protected access list of one granted file: SYSTEM, Administrators and
// that one user. Empty when `user_sid` is not a plain "S-1-..." SID.
std::string AgentUserFileSddl(std::string_view user_sid, std::uint32_t rights);

// "S-", then digits and hyphens only.
bool IsPlainSid(std::string_view sid);

}  // namespace config
