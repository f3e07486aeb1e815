// Which configuration and state files the installer keeps.
#include "service/entry_trust.h"

#include <gtest/gtest.h>

namespace service {
namespace {

constexpr char kAdmin[] = "S-1-5-21-1-2-3-500";
constexpr char kOther[] = "S-1-5-21-1-2-3-1001";

TEST(EntryTrustTest, KeepsOnlyFilesOfTrustedOwners) {
  const struct {
    bool link;
    const char* owner;
    bool keep;
  } cases[] = {
      {false, "S-1-5-18", true},       // SYSTEM (the service, its agents)
      {false, "S-1-5-32-544", true},   // Administrators (an elevated installer)
      {false, kAdmin, true},           // the installing account itself
      {false, kOther, false},          // another signed-in user planted it
      {false, "S-1-5-11", false},      // a group no one should own files as
      {false, "", true},               // owner unreadable: no evidence
      {true, "S-1-5-18", false},       // a link is never written through
      {true, "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeepExistingEntry(c.link, c.owner, kAdmin, "S-1-5-32-544"), c.keep) << c.owner << " link=" << c.link;
  }
}

TEST(EntryTrustTest, WithoutAKnownInstallerUserOnlySystemAndAdministratorsCount) {
  EXPECT_FALSE(KeepExistingEntry(false, kOther, "", ""));
  EXPECT_TRUE(KeepExistingEntry(false, "S-1-5-18", "", ""));
  // The installer's default owner counts as its own.
  EXPECT_TRUE(KeepExistingEntry(false, kOther, "", kOther));
}

}  // namespace
}  // namespace service
