#pragma once
// Who may do what in the machine data directory, as SDDL (pure data, so it
// is tested everywhere; Windows applies it in security_win.cc).
//
// The service and its agents run as SYSTEM and trust what lies there
// (configuration, keys, agent.pid), so users may add nothing at all:
//   directory     SYSTEM and Administrators full control (inherited);
//                 signed-in users list, read attributes and traverse only,
//                 nothing inherited to them.
//   service.log   made by the service; signed-in users append only (the
//                 window's start lines).
//   command.txt   made by the service; signed-in users write only (the
//                 window's disconnect); the agent reads and empties it.
//   status.json   written by the agent; signed-in users read it.
// Private files (configuration, state, agent.pid) are for SYSTEM and
// Administrators only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace config {

inline constexpr char kMachineDirSddl[] = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200a9;;;AU)";
inline constexpr char kLogFileSddl[] = "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x120084;;;AU)";
inline constexpr char kCommandFileSddl[] = "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x120086;;;AU)";

// Directory rights of signed-in users: list, read EA, traverse, read
// attributes, read control, synchronize. No add file, no add subdirectory.
inline constexpr std::uint32_t kUsersDirRights = 0x1200A9;
// service.log for signed-in users: append data, read attributes, read
// control, synchronize.
inline constexpr std::uint32_t kUsersLogRights = 0x120084;
// command.txt for signed-in users: write and append data, read attributes,
// read control, synchronize (no read, no delete, no attributes to set).
inline constexpr std::uint32_t kUsersCommandRights = 0x120086;
// Read and write, no delete, no change of owner or access list.
inline constexpr std::uint32_t kReadWrite = 0x12019F;
inline constexpr std::uint32_t kReadOnly = 0x120089;

// Files that exist already when the directory is secured (an installation
// of an earlier version gave users Modify on everything) get their lists
// put right: private files SYSTEM and Administrators only, the status file
// readable by signed-in users, log and command file as above.
inline constexpr char kPrivateFileSddl[] = "D:P(A;;FA;;;SY)(A;;FA;;;BA)";
inline constexpr char kStatusFileSddl[] = "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;AU)";
struct FileAccess {
  std::string file;
  std::string sddl;
  bool operator==(const FileAccess&) const = default;
};
std::vector<FileAccess> ExistingFileAccess();

// What an agent that runs as the signed-in user (no winlogon in its session)
// needs beyond the directory's rights: read the configuration and the state
// (never write the state: a SYSTEM agent later trusts it), write the status
// file in place and read and empty the command file. Taken back when that
// agent ends.
struct UserGrant {
  std::string file;
  std::uint32_t rights;
  bool operator==(const UserGrant&) const = default;
};
std::vector<UserGrant> AgentUserGrants();

// The protected access list of one granted file: SYSTEM, Administrators and
// that one user. Empty when `user_sid` is not a plain "S-1-..." SID.
std::string AgentUserFileSddl(std::string_view user_sid, std::uint32_t rights);

// Whether the machine data directory may be used as it is: a folder, no
// link, owned by one of `owners` (SYSTEM, Administrators). Otherwise it is
// moved aside and made anew.
struct OpenedFileFacts;
bool TrustedMachineFolder(const OpenedFileFacts& facts, const std::vector<std::string>& owners);

// "S-", then digits and hyphens only.
bool IsPlainSid(std::string_view sid);

}  // namespace config
