// The access lists of the machine data directory, as data: Windows only
// stores them (and Wine not even that), so what they say is checked here.
#include "config/machine_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace config {
namespace {

TEST(MachineAccessTest, DirectoryGivesUsersListTraverseAndAddFileOnly) {
  const std::string dir = kMachineDirSddl;
  // Protected: nothing inherited from ProgramData (which lets users write).
  EXPECT_EQ(dir.rfind("D:P", 0), 0u);
  EXPECT_THAT(dir, ::testing::HasSubstr("(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"));
  // Users: on the directory itself only, never passed on to files.
  EXPECT_THAT(dir, ::testing::HasSubstr("(A;;0x1200ab;;;AU)"));
  EXPECT_EQ(kUsersDirRights, 0x1u /*list*/ | 0x2u /*add file*/ | 0x8u /*read EA*/ | 0x20u /*traverse*/ |
                                 0x80u /*read attributes*/ | 0x20000u /*read control*/ | 0x100000u /*synchronize*/);
  // No add-subdirectory (junctions), no write, delete-child or access-list change.
  EXPECT_EQ(kUsersDirRights & (0x4u | 0x40u | 0x10000u | 0x40000u | 0x80000u), 0u);
  // A creator keeps read/write/delete on the files he made (command.txt).
  EXPECT_THAT(dir, ::testing::HasSubstr("(A;OIIO;0x13019f;;;CO)"));
  EXPECT_EQ(kReadWriteDelete & (0x40000u /*WRITE_DAC*/ | 0x80000u /*WRITE_OWNER*/), 0u);
}

TEST(MachineAccessTest, LogIsAppendOnlyForUsers) {
  EXPECT_STREQ(kLogFileSddl, "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x100084;;;AU)");
  EXPECT_EQ(kUsersLogRights & 0x2u /*write data*/, 0u);
  EXPECT_NE(kUsersLogRights & 0x4u /*append data*/, 0u);
}

TEST(MachineAccessTest, ExistingFilesArePutRight) {
  const std::vector<FileAccess> files = ExistingFileAccess();
  ASSERT_EQ(files.size(), 5u);
  for (const FileAccess& f : files) {
    EXPECT_EQ(f.sddl.rfind("D:P(A;;FA;;;SY)(A;;FA;;;BA)", 0), 0u) << f.file;
    const bool users = f.file == "status.json" || f.file == "service.log";
    EXPECT_EQ(f.sddl.find(";;;AU)") != std::string::npos, users) << f.file;
  }
  EXPECT_EQ(files[3], (FileAccess{"status.json", "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;AU)"}));
}

TEST(MachineAccessTest, AgentUserGetsOnlyWhatTheAgentNeeds) {
  const std::string sid = "S-1-5-21-1004336348-1177238915-682003330-1001";
  EXPECT_THAT(AgentUserGrants(),
              ::testing::ElementsAre(UserGrant{"korvel-client.json", kReadOnly}, UserGrant{"state.json", kReadWriteDelete},
                                     UserGrant{"status.json", kReadWriteDelete}));
  EXPECT_EQ(AgentUserFileSddl(sid, kReadOnly), "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x120089;;;" + sid + ")");
  EXPECT_EQ(AgentUserFileSddl(sid, kReadWriteDelete), "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x13019f;;;" + sid + ")");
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
