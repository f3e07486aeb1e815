#include "config/file_io.h"

#include <gtest/gtest.h>

#include "config/file_helpers.h"
#include "config/temp_dir.h"

namespace config {
namespace {

namespace fs = std::filesystem;

TEST(FileIoTest, WriteReplacesContentAndReadGivesItBack) {
  testsupport::TempDir temp;
  const fs::path file = temp.path() / "f.json";
  ASSERT_TRUE(WriteWholeFile(file, std::string("long content\r\n\0x", 17), kSharedFileMode).ok());
  ASSERT_TRUE(WriteWholeFile(file, "short", kPrivateFileMode, Durability::kFlushToDisk).ok());
  base::Result<std::string> read = ReadWholeFile(file);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, "short");
}

TEST(FileIoTest, ReadingMissingFileOrDirectoryFails) {
  testsupport::TempDir temp;
  EXPECT_FALSE(ReadWholeFile(temp.path() / "missing").ok());
  fs::create_directory(temp.path() / "dir");
  base::Result<std::string> dir = ReadWholeFile(temp.path() / "dir");
  EXPECT_FALSE(dir.ok());
}

TEST(FileIoTest, MakeDirectoriesCreatesParentsAndAcceptsExisting) {
  testsupport::TempDir temp;
  const fs::path deep = temp.path() / "a" / "b" / "c";
  ASSERT_TRUE(MakeDirectories(deep, kPrivateDirMode).ok());
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(MakeDirectories(deep, kPrivateDirMode).ok());
  testsupport::WriteTestFile(temp.path() / "file", "x");
  EXPECT_FALSE(MakeDirectories(temp.path() / "file" / "sub", kPrivateDirMode).ok());
}

TEST(FileIoTest, AtomicReplaceSwapsInTheNewContent) {
  testsupport::TempDir temp;
  testsupport::WriteTestFile(temp.path() / "new", "new");
  testsupport::WriteTestFile(temp.path() / "old", "old");
  ASSERT_TRUE(AtomicReplace(temp.path() / "new", temp.path() / "old").ok());
  EXPECT_EQ(testsupport::ReadTestFile(temp.path() / "old"), "new");
  EXPECT_FALSE(fs::exists(temp.path() / "new"));
}

}  // namespace
}  // namespace config
