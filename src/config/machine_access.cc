/*
 * Holds the per-user grant list, the fixed access lists for existing files, a folder trust test
 * and a SID check. AgentUserFileSddl builds SDDL only from text that IsPlainSid accepted, so a
 * caller string cannot add entries to the list.
 */
#include "config/machine_access.h"

#include <algorithm>
#include <cstdio>

#include "config/file_trust.h"

namespace config {

std::vector<UserGrant> AgentUserGrants() {
  return {{"korvel-client.json", kReadOnly},
          {"state.json", kReadOnly},
          {"status.json", kReadWrite},
          {"command.txt", kReadWrite}};
}

std::vector<FileAccess> ExistingFileAccess() {
  return {{"korvel-client.json", kPrivateFileSddl},
          {"state.json", kPrivateFileSddl},
          {"agent.pid", kPrivateFileSddl},
          {"status.json", kStatusFileSddl},
          {"service.log", kLogFileSddl},
          {"command.txt", kCommandFileSddl}};
}

// Unlike JudgeOpenedFile, an empty owner list refuses every folder, and the name count is not
// checked.
bool TrustedMachineFolder(const OpenedFileFacts& facts, const std::vector<std::string>& owners) {
  return facts.directory && !facts.link && !facts.owner.empty() &&
         std::find(owners.begin(), owners.end(), facts.owner) != owners.end();
}

bool IsPlainSid(std::string_view sid) {
  // "S-1-5" passes; "S-1" is too short and fails.
  if (sid.size() < 4 || sid.substr(0, 2) != "S-") return false;
  for (const char c : sid.substr(2)) {
    if ((c < '0' || c > '9') && c != '-') return false;
  }
  return true;
}

std::string AgentUserFileSddl(std::string_view user_sid, std::uint32_t rights) {
  if (!IsPlainSid(user_sid)) return {};
  char mask[16];
  // Printed as lowercase hex, so kReadOnly becomes "0x120089".
  std::snprintf(mask, sizeof mask, "0x%x", static_cast<unsigned>(rights));
  std::string sddl = "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;";
  sddl += mask;
  sddl += ";;;";
  sddl += user_sid;
  sddl += ')';
  return sddl;
}

}  // namespace config
