#pragma once
// Whose kernel objects a process may trust. Machine-wide names ("Global\...")
// can be taken by any signed-in user before our processes make them; such a
// squatted object must not steer the service, an agent or the window. An
// existing object is trusted when its owner is
//   - the local system account (S-1-5-18) or the administrators (S-1-5-32-544), or
//   - the owner that the calling process itself gives to what it creates
//     (its token's default owner).
// The second rule adds nothing for SYSTEM or an elevated administrator, whose
// default owner is one of the two above. For a plain user's process it is the
// user's own account: an object only that same account (or an administrator)
// could have made, so no one gains anything over the caller that the caller's
// own account could not do anyway. (Wine gives every object the user's
// default owner, so its tests run on this rule too.)
// Pure: SIDs as strings ("S-1-5-18").

#include <string_view>

namespace base {

inline constexpr std::string_view kLocalSystemSid = "S-1-5-18";
inline constexpr std::string_view kAdministratorsSid = "S-1-5-32-544";

inline bool TrustedObjectOwner(std::string_view owner_sid, std::string_view caller_default_owner_sid) {
  if (owner_sid.empty()) return false;  // no owner at all: nobody vouches for it
  return owner_sid == kLocalSystemSid || owner_sid == kAdministratorsSid ||
         (!caller_default_owner_sid.empty() && owner_sid == caller_default_owner_sid);
}

}  // namespace base
