#pragma once
// Whether the installer keeps a configuration or state file it finds in the
// machine data directory. Any signed-in user may add files there (and may
// have made the folder before the installation), so a file is kept only if
// it is no link and its owner is SYSTEM, Administrators, the installer's
// default owner or the installing account itself. An owner that could not
// be read (empty) is no evidence either way and keeps the file. Pure.

#include <string_view>

#include "base/trusted_owner.h"

namespace service {

inline bool KeepExistingEntry(bool is_link, std::string_view owner_sid, std::string_view installer_user_sid,
                              std::string_view installer_default_owner_sid) {
  if (is_link) return false;
  if (owner_sid.empty()) return true;
  if (!installer_user_sid.empty() && owner_sid == installer_user_sid) return true;
  return base::TrustedObjectOwner(owner_sid, installer_default_owner_sid);
}

// Whether the agent reads the configuration it finds in the machine data
// directory. Which server the agent serves is decided by that file, and any
// signed-in user may add a file there when none exists: it is used only if
// it is no link and its owner is SYSTEM, Administrators, the agent's own
// account or its default owner: an agent started with a user's token (when
// no SYSTEM token could be had) runs as that user anyway, and that user's
// own file gives them nothing they did not have. As above, an owner that
// could not be read keeps the file (volumes without security report none).
inline bool AgentUsesEntry(bool is_link, std::string_view owner_sid, std::string_view agent_user_sid,
                           std::string_view agent_default_owner_sid) {
  return KeepExistingEntry(is_link, owner_sid, agent_user_sid, agent_default_owner_sid);
}

}  // namespace service
