/*
 * Turns a permission mode into a Windows access list, and turns that list into an SDDL DACL
 * string.
 */
#include "config/file_access.h"

#include <cstdio>

namespace config {

AccessDescription DescribeAccess(FileMode mode, bool directory) {
  AccessDescription access;
  access.protect = (mode & 077) == 0;
  access.inheritable = directory;
  if (mode & 0700) access.entries.push_back({Trustee::kOwner, kFileAllAccess});
  access.entries.push_back({Trustee::kSystem, kFileAllAccess});
  access.entries.push_back({Trustee::kAdministrators, kFileAllAccess});
  // Group and other bits are joined: 0644 gives 064|0644 = 0664, low digit 4, so Everyone reads;
  // 0600 gives 0 and no Everyone entry.
  const FileMode others = ((mode >> 3) | mode) & 07;
  std::uint32_t rights = 0;
  if (others & 04) rights |= kFileGenericRead;
  if (others & 02) rights |= kFileGenericWrite;
  if (others & 01) rights |= kFileGenericExecute;
  if (rights != 0) access.entries.push_back({Trustee::kEveryone, rights});
  return access;
}

std::string AccessSddl(const AccessDescription& access, std::string_view owner_sid) {
  static constexpr std::string_view kSystemSid = "S-1-5-18";
  // D:P marks the DACL protected, so it takes nothing from the parent.
  std::string sddl = access.protect ? "D:P" : "D:";
  for (const AccessEntry& entry : access.entries) {
    std::string_view sid;
    switch (entry.trustee) {
      case Trustee::kOwner:
        // Unknown (empty) or SYSTEM itself: SYSTEM and Administrators remain.
        if (owner_sid.empty() || owner_sid == kSystemSid || owner_sid == "SY") continue;
        sid = owner_sid;
        break;
      case Trustee::kSystem: sid = "SY"; break;
      case Trustee::kAdministrators: sid = "BA"; break;
      case Trustee::kEveryone: sid = "WD"; break;
    }
    char rights[16];
    // Sixteen bytes hold 0x plus eight hex digits; for example, kFileAllAccess becomes 0x1f01ff.
    std::snprintf(rights, sizeof rights, "0x%x", static_cast<unsigned>(entry.rights));
    sddl += "(A;";
    // OICI lets files and subdirectories created inside inherit this entry.
    if (access.inheritable) sddl += "OICI";
    sddl += ';';
    sddl += rights;
    sddl += ";;;";
    sddl += sid;
    sddl += ')';
  }
  return sddl;
}

}  // namespace config
