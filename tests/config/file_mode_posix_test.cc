// Permission bits as the file system shows them (Linux only).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "config/config_files.h"
#include "config/file_helpers.h"
#include "config/file_io.h"
#include "config/temp_dir.h"

namespace config {
namespace {

namespace fs = std::filesystem;

// Only the permission bits are returned, following links. If stat fails, st stays zeroed and 0 is
// returned.
unsigned ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

class FileModeTest : public ::testing::Test {
 protected:
  // A fixed umask of 022 keeps the checked modes independent of the runner's umask; under it a
  // plain create gives 0644 or 0755, so 0700 and 0600 must come from the code. The old umask is
  // restored in the destructor.
  FileModeTest() : old_umask_(::umask(022)) {}
  ~FileModeTest() override { ::umask(old_umask_); }

  testsupport::TempDir temp_;
  mode_t old_umask_;
};

// Both newly created directories get 0700, the parent included, and the state file gets 0600.
TEST_F(FileModeTest, StateFileAndItsDirectoryArePrivate) {
  const fs::path dir = temp_.path() / "parent" / "KorvelTessaron";
  saveState(dir, core::State{"id", "key", "fixed"});
  EXPECT_EQ(ModeOf(dir), 0700u);
  EXPECT_EQ(ModeOf(temp_.path() / "parent"), 0700u);
  EXPECT_EQ(ModeOf(dir / kStateFileName), 0600u);
}

// In an existing program directory the config is shared (0644). With the program directory
// missing, the config falls back to the data directory, which is created as 0700, and the file
// gets 0600.
TEST_F(FileModeTest, ConfigIsSharedInProgramDirectoryAndPrivateInDataDirectory) {
  const fs::path program_dir = temp_.path() / "program";
  fs::create_directory(program_dir);
  ASSERT_TRUE(saveClientConfig("s", "c", "", program_dir, temp_.path() / "data").ok());
  EXPECT_EQ(ModeOf(program_dir / kConfigFileName), 0644u);

  ASSERT_TRUE(saveClientConfig("s", "c", "", temp_.path() / "missing", temp_.path() / "data").ok());
  EXPECT_EQ(ModeOf(temp_.path() / "data"), 0700u);
  EXPECT_EQ(ModeOf(temp_.path() / "data" / kConfigFileName), 0600u);
}

// The file is widened to 0666 first, and the private write must narrow it to 0600 rather than keep
// the existing mode.
TEST_F(FileModeTest, PrivateWriteTightensAnExistingFile) {
  const fs::path file = temp_.path() / "state.json.tmp";
  testsupport::WriteTestFile(file, "old");
  ::chmod(file.c_str(), 0666);
  ASSERT_TRUE(WriteWholeFile(file, "secret", kPrivateFileMode).ok());
  EXPECT_EQ(ModeOf(file), 0600u);
}

}  // namespace
}  // namespace config
