#include "config/file_io.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <thread>
#endif

#include "config/file_helpers.h"
#include "config/temp_dir.h"
#include "support/cannot_run.h"

namespace config {
namespace {

namespace fs = std::filesystem;

TEST(FileIoTest, WriteReplacesContentAndReadGivesItBack) {
  testsupport::TempDir temp;
  const fs::path file = temp.path() / "f.json";
  // The explicit length of 17 keeps the embedded NUL. The shorter second write must truncate, so
  // exactly "short" is read back.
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
  // A directory path fails like a missing file.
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
  // A path below a regular file cannot be created.
  EXPECT_FALSE(MakeDirectories(temp.path() / "file" / "sub", kPrivateDirMode).ok());
}

TEST(FileIoTest, AtomicReplaceSwapsInTheNewContent) {
  testsupport::TempDir temp;
  testsupport::WriteTestFile(temp.path() / "new", "new");
  testsupport::WriteTestFile(temp.path() / "old", "old");
  // The source name is gone and the target now holds the source's content.
  ASSERT_TRUE(AtomicReplace(temp.path() / "new", temp.path() / "old").ok());
  EXPECT_EQ(testsupport::ReadTestFile(temp.path() / "old"), "new");
  EXPECT_FALSE(fs::exists(temp.path() / "new"));
}


#ifdef _WIN32
// A reader holds the target open with full sharing for 100 ms on another thread, and AtomicReplace
// must still succeed. The join comes before the checks so the handle is always closed.
TEST(FileIoTest, ReplaceWaitsForAReaderThatHasTheFileOpen) {
  testsupport::TempDir temp;
  const fs::path target = temp.path() / "status.json";
  const fs::path temp_file = temp.path() / "status.json.tmp";
  testsupport::WriteTestFile(target, "old");
  testsupport::WriteTestFile(temp_file, "new");
  // A reader as the window is one: sharing everything, for a moment.
  HANDLE reader = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::thread close_soon([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    CloseHandle(reader);
  });
  const base::Error err = AtomicReplace(temp_file, target);
  close_soon.join();
  EXPECT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(testsupport::ReadTestFile(target), "new");
}
#endif

// Links are made where the system lets us; Windows needs a privilege for them.
bool MakeLink(const fs::path& target, const fs::path& link) {
  // The error_code overload reports failure instead of throwing.
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  return !ec;
}

// The first part checks that a longer stale file is fully replaced, leaving no tail. The second
// part makes the name a symbolic link to victim: the write must replace the link with a regular
// file and leave victim untouched.
TEST(FileIoTest, FreshFileReplacesStaleEntryAndNeverWritesThroughLink) {
  testsupport::TempDir temp;
  const fs::path tmp = temp.path() / "status.json.tmp";
  testsupport::WriteTestFile(tmp, "stale and longer");
  ASSERT_TRUE(WriteFreshFile(tmp, "new", kSharedFileMode).ok());
  EXPECT_EQ(testsupport::ReadTestFile(tmp), "new");

  const fs::path victim = temp.path() / "victim";
  testsupport::WriteTestFile(victim, "precious");
  fs::remove(tmp);
  // Where no link can be made, the rest of the test is skipped.
  if (!MakeLink(victim, tmp)) VELMORA_NOT_ON_THIS_PLATFORM("no symbolic links here");
  ASSERT_TRUE(WriteFreshFile(tmp, "mine", kPrivateFileMode, Durability::kFlushToDisk).ok());
  EXPECT_EQ(testsupport::ReadTestFile(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(tmp)));
  EXPECT_EQ(testsupport::ReadTestFile(tmp), "mine");
}

// The call fails, and the directory occupying the name stays in place.
TEST(FileIoTest, FreshFileFailsWhereADirectoryTakesTheName) {
  testsupport::TempDir temp;
  fs::create_directory(temp.path() / "x.tmp");
  EXPECT_FALSE(WriteFreshFile(temp.path() / "x.tmp", "data", kSharedFileMode).ok());
  EXPECT_TRUE(fs::is_directory(temp.path() / "x.tmp"));
}

// A missing file is an error. A plain file's content is returned and the file is left in place but
// empty, so a second take gives "" successfully.
TEST(FileIoTest, TakeSmallFileReadsAndEmptiesPlainFiles) {
  testsupport::TempDir temp;
  const fs::path file = temp.path() / "command.txt";
  EXPECT_FALSE(TakeSmallFile(file, 64).ok());  // none there

  testsupport::WriteTestFile(file, "disconnect");
  base::Result<std::string> taken = TakeSmallFile(file, 64);
  ASSERT_TRUE(taken.ok()) << taken.error().message();
  EXPECT_EQ(*taken, "disconnect");
  EXPECT_EQ(testsupport::ReadTestFile(file), "");

  taken = TakeSmallFile(file, 64);
  ASSERT_TRUE(taken.ok());
  EXPECT_EQ(*taken, "");
  EXPECT_TRUE(fs::exists(file));
}

// 65 bytes is over the limit of 64, so the file is removed unread; exactly 64 bytes is accepted.
TEST(FileIoTest, TakeSmallFileDeletesOversizeFilesUnread) {
  testsupport::TempDir temp;
  const fs::path file = temp.path() / "command.txt";
  testsupport::WriteTestFile(file, std::string(65, 'x'));
  EXPECT_FALSE(TakeSmallFile(file, 64).ok());
  EXPECT_FALSE(fs::exists(file));
  testsupport::WriteTestFile(file, std::string(64, 'x'));
  EXPECT_TRUE(TakeSmallFile(file, 64).ok());
}

TEST(FileIoTest, TakeSmallFileLeavesDirectoriesAlone) {
  testsupport::TempDir temp;
  fs::create_directory(temp.path() / "command.txt");
  EXPECT_FALSE(TakeSmallFile(temp.path() / "command.txt", 64).ok());
  EXPECT_TRUE(fs::is_directory(temp.path() / "command.txt"));
}

// A hard link, made only where the file system allows it, is a second name for victim. It is
// removed without being read. A symbolic link is also removed, and symlink_status is used so that
// the target is not followed.
TEST(FileIoTest, TakeSmallFileRemovesLinksButNeverReadsOrDeletesTheirTarget) {
  testsupport::TempDir temp;
  const fs::path file = temp.path() / "command.txt";
  const fs::path victim = temp.path() / "victim";
  testsupport::WriteTestFile(victim, "disconnect");

  std::error_code ec;
  fs::create_hard_link(victim, file, ec);
  if (!ec) {
    EXPECT_FALSE(TakeSmallFile(file, 64).ok());  // a second name: not read
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(testsupport::ReadTestFile(victim), "disconnect");
  }

  if (!MakeLink(victim, file)) VELMORA_NOT_ON_THIS_PLATFORM("no symbolic links here");
  EXPECT_FALSE(TakeSmallFile(file, 64).ok());
  EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
  EXPECT_EQ(testsupport::ReadTestFile(victim), "disconnect");
}

}  // namespace
}  // namespace config
