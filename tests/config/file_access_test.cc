/*
 * Tests DescribeAccess, which turns a POSIX-style mode and a directory flag into an
 * AccessDescription, and AccessSddl, which renders that description as an SDDL string for a given
 * owner SID. In the description, the first flag is set only for owner-only modes and becomes the
 * protected "P" in the SDDL. The second flag follows the directory flag and becomes the OICI
 * inheritance flags on every entry. Owner, SYSTEM and Administrators always get full access, and
 * an empty or SYSTEM owner SID changes the entry list.
 */
#include "config/file_access.h"

#include <gtest/gtest.h>

namespace config {
namespace {

// Everyone's rights on a shared directory, which render as 0x1200a9 in the SDDL test.
constexpr std::uint32_t kReadAndTraverse = kFileGenericRead | kFileGenericExecute;

TEST(FileAccessTest, ModesBecomeAccessLists) {
  struct Case {
    FileMode mode;
    bool directory;
    AccessDescription expected;
  };
  const AccessEntry owner{Trustee::kOwner, kFileAllAccess};
  const AccessEntry system{Trustee::kSystem, kFileAllAccess};
  const AccessEntry admins{Trustee::kAdministrators, kFileAllAccess};
  // Any group or other bits add an Everyone read entry, 0640 included, even though it has no bits
  // for others.
  const Case cases[] = {
      {0600, false, {true, false, {owner, system, admins}}},
      {0700, true, {true, true, {owner, system, admins}}},
      {0644, false, {false, false, {owner, system, admins, {Trustee::kEveryone, kFileGenericRead}}}},
      {0755, true, {false, true, {owner, system, admins, {Trustee::kEveryone, kReadAndTraverse}}}},
      {0640, false, {false, false, {owner, system, admins, {Trustee::kEveryone, kFileGenericRead}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(DescribeAccess(c.mode, c.directory), c.expected);
  }
}

// A user SID becomes the owner's trustee, followed by the SY, BA and WD entries.
TEST(FileAccessTest, SddlNamesEveryTrusteeAndProtectsOnlyPrivateModes) {
  const std::string user = "S-1-5-21-1-2-3-1001";
  EXPECT_EQ(AccessSddl(DescribeAccess(0600, false), user),
            "D:P(A;;0x1f01ff;;;S-1-5-21-1-2-3-1001)(A;;0x1f01ff;;;SY)(A;;0x1f01ff;;;BA)");
  EXPECT_EQ(AccessSddl(DescribeAccess(0755, true), user),
            "D:(A;OICI;0x1f01ff;;;S-1-5-21-1-2-3-1001)(A;OICI;0x1f01ff;;;SY)(A;OICI;0x1f01ff;;;BA)"
            "(A;OICI;0x1200a9;;;WD)");
  EXPECT_EQ(AccessSddl(DescribeAccess(0700, true), user),
            "D:P(A;OICI;0x1f01ff;;;S-1-5-21-1-2-3-1001)(A;OICI;0x1f01ff;;;SY)(A;OICI;0x1f01ff;;;BA)");
}

TEST(FileAccessTest, ServiceRunningAsSystemGetsNoSecondSystemEntry) {
  // An owner SID equal to SYSTEM's merges into the single SY entry. Everyone on a file gets
  // 0x120089, without the execute bit the directory form carries.
  EXPECT_EQ(AccessSddl(DescribeAccess(0644, false), "S-1-5-18"),
            "D:(A;;0x1f01ff;;;SY)(A;;0x1f01ff;;;BA)(A;;0x120089;;;WD)");
}

// When the user's SID cannot be read, a private file still gets written, for
// SYSTEM and Administrators only.
TEST(FileAccessTest, UnknownOwnerLeavesSystemAndAdministratorsOnly) {
  // An empty SID drops the owner entry but keeps the protected flag.
  EXPECT_EQ(AccessSddl(DescribeAccess(0600, false), ""), "D:P(A;;0x1f01ff;;;SY)(A;;0x1f01ff;;;BA)");
  EXPECT_EQ(AccessSddl(DescribeAccess(0700, true), ""), "D:P(A;OICI;0x1f01ff;;;SY)(A;OICI;0x1f01ff;;;BA)");
}

}  // namespace
}  // namespace config
