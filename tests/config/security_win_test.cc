// The security descriptors built for permission bits (Windows only). Wine
// accepts but does not enforce access lists, so the descriptor itself is
// checked, entry by entry.
#include "config/security_win.h"

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <vector>

#include "base/token_sid_win.h"
#include "config/file_io.h"
#include "config/temp_dir.h"

namespace config {
namespace {

// One allowed entry of an access list, reduced to SID text, access mask and inheritance flags so
// that whole lists compare with ==.
struct Ace {
  std::string sid;
  DWORD mask;
  BYTE flags;
  bool operator==(const Ace&) const = default;
};

// Walks the DACL in stored order, expecting it to be present and every entry to be an allow entry.
// Order matters because the expected vectors are compared element by element; a null DACL yields
// an empty list.
std::vector<Ace> AllowedAces(const SecurityDescriptor& descriptor) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  EXPECT_TRUE(GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted));
  EXPECT_TRUE(present);
  std::vector<Ace> aces;
  if (!dacl) return aces;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    EXPECT_TRUE(GetAce(dacl, i, &raw));
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    // The SID is stored inline in the entry, starting at SidStart, so that member's address is the
    // SID itself.
    aces.push_back({base::SidText(const_cast<DWORD*>(&ace->SidStart)), ace->Mask, ace->Header.AceFlags});
  }
  return aces;
}

// A protected DACL takes no entries inherited from the parent folder; private modes expect the
// flag set, shared modes expect it clear.
bool IsProtected(const SecurityDescriptor& descriptor) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  EXPECT_TRUE(GetSecurityDescriptorControl(descriptor.get(), &control, &revision));
  return (control & SE_DACL_PROTECTED) != 0;
}

constexpr char kUser[] = "S-1-5-21-1004336348-1177238915-682003330-1001";
constexpr char kSystem[] = "S-1-5-18";
constexpr char kAdmins[] = "S-1-5-32-544";
constexpr char kEveryone[] = "S-1-1-0";

TEST(SecurityWinTest, PrivateFileIsForOwnerSystemAndAdministratorsOnly) {
  base::Result<SecurityDescriptor> sd = MakeSecurityDescriptor(kPrivateFileMode, false, kUser);
  ASSERT_TRUE(sd.ok()) << sd.error().message();
  EXPECT_TRUE(IsProtected(*sd));
  // Order is user, system, administrators, each with full access and no inheritance flags.
  const std::vector<Ace> expected{{kUser, FILE_ALL_ACCESS, 0}, {kSystem, FILE_ALL_ACCESS, 0}, {kAdmins, FILE_ALL_ACCESS, 0}};
  EXPECT_EQ(AllowedAces(*sd), expected);
}

// With an empty SID string the user entry is left out instead of written, leaving two entries.
TEST(SecurityWinTest, PrivateFileWithoutTheUserSidIsForSystemAndAdministrators) {
  base::Result<SecurityDescriptor> sd = MakeSecurityDescriptor(kPrivateFileMode, false, "");
  ASSERT_TRUE(sd.ok()) << sd.error().message();
  EXPECT_TRUE(IsProtected(*sd));
  const std::vector<Ace> expected{{kSystem, FILE_ALL_ACCESS, 0}, {kAdmins, FILE_ALL_ACCESS, 0}};
  EXPECT_EQ(AllowedAces(*sd), expected);
}

TEST(SecurityWinTest, SharedDirectoryAddsInheritableReadForEveryoneAndKeepsInheritance) {
  base::Result<SecurityDescriptor> sd = MakeSecurityDescriptor(kSharedDirMode, true, kUser);
  ASSERT_TRUE(sd.ok()) << sd.error().message();
  EXPECT_FALSE(IsProtected(*sd));
  // On a directory every entry carries object and container inherit flags, so files and subfolders
  // created inside get the same entries; Everyone gains read plus execute.
  const BYTE inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  const std::vector<Ace> expected{{kUser, FILE_ALL_ACCESS, inherit},
                                  {kSystem, FILE_ALL_ACCESS, inherit},
                                  {kAdmins, FILE_ALL_ACCESS, inherit},
                                  {kEveryone, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, inherit}};
  EXPECT_EQ(AllowedAces(*sd), expected);
}

// The three full-access entries come first, then Everyone with read only: no execute and no
// inheritance flags.
TEST(SecurityWinTest, SharedFileGivesEveryoneReadOnly) {
  base::Result<SecurityDescriptor> sd = MakeSecurityDescriptor(kSharedFileMode, false, kUser);
  ASSERT_TRUE(sd.ok());
  EXPECT_FALSE(IsProtected(*sd));
  const std::vector<Ace> aces = AllowedAces(*sd);
  ASSERT_EQ(aces.size(), 4u);
  EXPECT_EQ(aces[3], (Ace{kEveryone, FILE_GENERIC_READ, 0}));
}

TEST(SecurityWinTest, CurrentUserDescriptorNamesTheProcessUser) {
  const std::string user = base::CurrentUserSid();
  ASSERT_FALSE(user.empty());
  base::Result<SecurityDescriptor> sd = MakeSecurityDescriptor(kPrivateFileMode, false);
  ASSERT_TRUE(sd.ok());
  // Without a SID argument the first entry carries the SID of the process user.
  EXPECT_EQ(AllowedAces(*sd).front().sid, user == kSystem ? kSystem : user);
}

// A file first written with shared permissions is rewritten as private with a flush to disk; the
// write must succeed and replace the content.
TEST(SecurityWinTest, PrivateRewriteOfExistingFileSucceeds) {
  testsupport::TempDir temp;
  const std::filesystem::path file = temp.path() / "state.json.tmp";
  ASSERT_TRUE(WriteWholeFile(file, "old content", kSharedFileMode).ok());
  ASSERT_TRUE(WriteWholeFile(file, "new", kPrivateFileMode, Durability::kFlushToDisk).ok());
  base::Result<std::string> read = ReadWholeFile(file);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, "new");
}

}  // namespace
}  // namespace config
