// Which configuration and state files the installer keeps, and which
// configuration the agent uses.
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

TEST(EntryTrustTest, AgentUsesOnlyAConfigurationOfTrustedOwners) {
  const struct {
    bool link;
    const char* owner;
    const char* agent_user;
    const char* agent_owner;
    bool use;
  } cases[] = {
      {false, "S-1-5-18", "S-1-5-18", "S-1-5-18", true},       // written by the service side
      {false, "S-1-5-32-544", "S-1-5-18", "S-1-5-18", true},   // copied by an elevated installer
      {false, kOther, "S-1-5-18", "S-1-5-18", false},          // planted by a user for the SYSTEM agent
      {false, kOther, kOther, "S-1-5-32-544", true},           // a fallback agent of that very user
      {false, kOther, kAdmin, kAdmin, false},                  // another user's fallback agent
      {false, "", "S-1-5-18", "S-1-5-18", true},               // no owner to read: no evidence
      {true, "S-1-5-18", "S-1-5-18", "S-1-5-18", false},       // never read through a link
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AgentUsesEntry(c.link, c.owner, c.agent_user, c.agent_owner), c.use) << c.owner << " as " << c.agent_user;
  }
}

}  // namespace
}  // namespace service
