// The access lists of the machine data directory, as data: Windows only
// stores them (and Wine not even that), so what they say is checked here.
#include "config/machine_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace config {
namespace {

TEST(MachineAccessTest, DirectoryGivesUsersListAndTraverseOnly) {
  // Protected: nothing inherited from ProgramData (which lets users write).
  EXPECT_STREQ(kMachineDirSddl, "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200a9;;;AU)");
  EXPECT_EQ(kUsersDirRights, 0x1u /*list*/ | 0x8u /*read EA*/ | 0x20u /*traverse*/ | 0x80u /*read attributes*/ |
                                 0x20000u /*read control*/ | 0x100000u /*synchronize*/);
  // No add file, no add subdirectory (junctions), no write, delete-child
  // or access-list change; and no creator-owner entry that would hand a
  // user what he made.
  EXPECT_EQ(kUsersDirRights & (0x2u | 0x4u | 0x40u | 0x10000u | 0x40000u | 0x80000u), 0u);
  EXPECT_EQ(std::string(kMachineDirSddl).find(";CO)"), std::string::npos);
}

TEST(MachineAccessTest, SharedFilesGiveUsersExactlyWhatTheWindowNeeds) {
  EXPECT_STREQ(kLogFileSddl, "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x120084;;;AU)");
  EXPECT_EQ(kUsersLogRights & 0x2u /*write data*/, 0u);
  EXPECT_NE(kUsersLogRights & 0x4u /*append data*/, 0u);
  EXPECT_STREQ(kCommandFileSddl, "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x120086;;;AU)");
  // Write, but neither read (another user's command) nor delete, nor
  // attributes (read-only would lock the agent out), nor the access list.
  EXPECT_EQ(kUsersCommandRights & (0x1u | 0x100u | 0x10000u | 0x40000u | 0x80000u), 0u);
  EXPECT_NE(kUsersCommandRights & 0x2u, 0u);
}

TEST(MachineAccessTest, ExistingFilesArePutRight) {
  const std::vector<FileAccess> files = ExistingFileAccess();
  ASSERT_EQ(files.size(), 6u);
  for (const FileAccess& f : files) {
    EXPECT_EQ(f.sddl.rfind("D:P(A;;FA;;;SY)(A;;FA;;;BA)", 0), 0u) << f.file;
    const bool users = f.file == "status.json" || f.file == "service.log" || f.file == "command.txt";
    EXPECT_EQ(f.sddl.find(";;;AU)") != std::string::npos, users) << f.file;
  }
  EXPECT_EQ(files[3], (FileAccess{"status.json", "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;AU)"}));
  EXPECT_EQ(files[5], (FileAccess{"command.txt", kCommandFileSddl}));
}

TEST(MachineAccessTest, AgentUserGetsOnlyWhatTheAgentNeeds) {
  const std::string sid = "S-1-5-21-1004336348-1177238915-682003330-1001";
  // The state only to read: a SYSTEM agent trusts it later.
  EXPECT_THAT(AgentUserGrants(),
              ::testing::ElementsAre(UserGrant{"korvel-client.json", kReadOnly}, UserGrant{"state.json", kReadOnly},
                                     UserGrant{"status.json", kReadWrite}, UserGrant{"command.txt", kReadWrite}));
  EXPECT_EQ(kReadWrite & (0x10000u /*DELETE*/ | 0x40000u | 0x80000u), 0u);
  EXPECT_EQ(AgentUserFileSddl(sid, kReadOnly), "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x120089;;;" + sid + ")");
  EXPECT_EQ(AgentUserFileSddl(sid, kReadWrite), "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x12019f;;;" + sid + ")");
}

TEST(MachineAccessTest, OnlyPlainSidsReachAnAccessList) {
  for (const char* bad : {"", "S-", "WD", "S-1-5-21)(A;;FA;;;WD", "S-1-1-0;", "s-1-5-18", "S-1-5 "}) {
    EXPECT_FALSE(IsPlainSid(bad)) << bad;
    EXPECT_EQ(AgentUserFileSddl(bad, kReadOnly), "") << bad;
  }
  EXPECT_TRUE(IsPlainSid("S-1-5-18"));
}

}  // namespace
}  // namespace config
