// The attack table on real files (natively and under Wine): planted links,
// second names, huge files, FIFOs and files held open by a planter, at the
// moment the service side reads, takes or appends to them. Each row: what
// is refused or harmless, and the line left in the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "config/file_helpers.h"
#include "config/file_io.h"
#include "config/temp_dir.h"
#include "log/append_file.h"
#include "service/command_watcher.h"
#include "service/status_file.h"

namespace service {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The log the file layer reports refusals to, and the trusted owners,
// put back after each test.
class AttackFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::SetFileRefusalLog([this](const std::string& line) { lines_.push_back(line); });
  }
  void TearDown() override {
    config::SetFileRefusalLog({});
    config::SetTrustedFileOwners({});
  }
  const fs::path& dir() const { return temp_.path(); }
  // The quoted path as the log shows it.
  std::string Quoted(const char* name) const {
    std::string quoted = "\"";
    for (const char c : Utf8(dir() / name)) {
      if (c == '\\' || c == '"') quoted += '\\';
      quoted += c;
    }
    return quoted + "\"";
  }

  testsupport::TempDir temp_;
  std::vector<std::string> lines_;
};

// A symbolic link where the system lets us make one: Windows wants a
// privilege (or developer mode) for them, and Wine 8 makes none.
bool MakeSymlink(const fs::path& target, const fs::path& link) {
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  return !ec;
}

#ifndef _WIN32
// Wine 8 makes no symbolic links or junctions (no reparse points at all),
// so this row runs natively; on Windows the same judgement is made on the
// handle opened with FILE_FLAG_OPEN_REPARSE_POINT (the link itself, whose
// reparse attribute refuses it).
TEST_F(AttackFilesTest, StatePlantedAsALinkIsNotFollowed) {
  // Moment: between service starts; the link points at a state the planter
  // knows the key of.
  testsupport::WriteTestFile(dir() / "planted.json", R"({"deviceKey":"planter"})");
  ASSERT_TRUE(MakeSymlink(dir() / "planted.json", dir() / "state.json"));
  EXPECT_FALSE(config::ReadWholeFile(dir() / "state.json").ok());
  EXPECT_THAT(lines_, ElementsAre(Quoted("state.json") + " ist eine Verkn\xC3\xBCpfung \xE2\x80\x93 nicht verwendet"));
}
#endif

TEST_F(AttackFilesTest, ConfigurationWithASecondNameIsNotRead) {
  // Moment: before installation; the planter keeps a second name of the
  // file, to change it after the service made it its own.
  testsupport::WriteTestFile(dir() / "mine.json", R"({"server":"wss://planter.example"})");
  std::error_code ec;
  fs::create_hard_link(dir() / "mine.json", dir() / "korvel-client.json", ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_FALSE(config::ReadWholeFile(dir() / "korvel-client.json").ok());
  EXPECT_THAT(lines_, ElementsAre(Quoted("korvel-client.json") + " hat 2 Namen \xE2\x80\x93 nicht verwendet"));
}

TEST_F(AttackFilesTest, HugeFilesAreNotReadIntoMemory) {
  // Moment: while an agent runs (state) or the window polls (status): a
  // sparse file of 3 GB costs the planter nothing.
  for (const char* name : {"state.json", "status.json"}) {
    {
      std::ofstream out(dir() / name, std::ios::binary);
      out.write("{", 1);
    }
    fs::resize_file(dir() / name, 3ull << 30);
    EXPECT_FALSE(config::ReadWholeFile(dir() / name).ok()) << name;
  }
  SvcStatusFile status;
  EXPECT_FALSE(ReadStatusFile(dir(), &status));
  EXPECT_THAT(lines_, ElementsAre(Quoted("state.json") + " ist zu gro\xC3\x9F (3221225472 Bytes) \xE2\x80\x93 nicht verwendet",
                                  Quoted("status.json") + " ist zu gro\xC3\x9F (3221225472 Bytes) \xE2\x80\x93 nicht verwendet",
                                  Quoted("status.json") + " ist zu gro\xC3\x9F (3221225472 Bytes) \xE2\x80\x93 nicht verwendet"));
  // The limit is the reader's: a file just at it is read.
  testsupport::WriteTestFile(dir() / "state.json", std::string(config::kMaxSmallFileBytes, ' '));
  EXPECT_TRUE(config::ReadWholeFile(dir() / "state.json").ok());
}

TEST_F(AttackFilesTest, AFileOfSomeoneElseIsNotRead) {
  // Moment: the agent starts and reads a configuration nobody it trusts
  // made (here: trusted is only an owner that no test file has).
  testsupport::WriteTestFile(dir() / "korvel-client.json", R"({"server":"wss://planter.example"})");
  config::SetTrustedFileOwners({"S-1-5-18", "uid:4242"});
  EXPECT_FALSE(config::ReadWholeFile(dir() / "korvel-client.json").ok());
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_THAT(lines_[0], HasSubstr(Quoted("korvel-client.json") + " geh\xC3\xB6rt "));
  EXPECT_THAT(lines_[0], HasSubstr(" \xE2\x80\x93 nicht verwendet"));
  EXPECT_THAT(lines_[0], ::testing::Not(HasSubstr("niemandem")));  // the real owner was read on the handle
}

TEST_F(AttackFilesTest, CommandFileTricksReachNothingElse) {
  const fs::path command = CommandFilePath(dir());
  const fs::path victim = dir() / "victim";
  testsupport::WriteTestFile(victim, "disconnect");
  int calls = 0;
  // A second name of a file elsewhere: not read, the name dropped, the
  // file itself untouched.
  std::error_code ec;
  fs::create_hard_link(victim, command, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_FALSE(CheckCommandFile(dir(), [&] { ++calls; }));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(testsupport::ReadTestFile(victim), "disconnect");
  // Too large to be a command: not read.
  testsupport::WriteTestFile(command, std::string(kCommandFileMaxBytes + 1, 'x'));
  EXPECT_FALSE(CheckCommandFile(dir(), [&] { ++calls; }));
  // The window's command still works afterwards, in the file the service
  // made (here: made anew, as no service made one).
  ASSERT_TRUE(WriteDisconnectCommand(dir()));
  EXPECT_TRUE(CheckCommandFile(dir(), [&] { ++calls; }));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(testsupport::ReadTestFile(command), "");
  ASSERT_TRUE(WriteDisconnectCommand(dir()));
  EXPECT_EQ(testsupport::ReadTestFile(command), "disconnect");
}

#ifndef _WIN32
TEST_F(AttackFilesTest, APlantedFifoDoesNotStallTheReader) {
  // Moment: while an agent runs; the POSIX twin of an oplock held on the
  // file: the read must not wait for the planter.
  ASSERT_EQ(::mkfifo((dir() / "state.json").c_str(), 0600), 0);
  EXPECT_FALSE(config::ReadWholeFile(dir() / "state.json").ok());
  EXPECT_THAT(lines_, ElementsAre(Quoted("state.json") + " ist keine Datei \xE2\x80\x93 nicht verwendet"));
  ASSERT_EQ(::mkfifo(CommandFilePath(dir()).c_str(), 0600), 0);
  EXPECT_FALSE(CheckCommandFile(dir(), {}));
}
#endif

TEST_F(AttackFilesTest, TheLogIsNeverAppendedThroughALinkOrASecondName) {
  // Moment: while the service runs; a log replaced by a second name of a
  // file the service must not write (on Windows: SYSTEM's).
  const fs::path victim = dir() / "victim.txt";
  testsupport::WriteTestFile(victim, "precious");
  std::error_code ec;
  fs::create_hard_link(victim, dir() / "service.log", ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_FALSE(logging::AppendToFile(dir() / "service.log", "line\n").ok());
  EXPECT_EQ(testsupport::ReadTestFile(victim), "precious");
  fs::remove(dir() / "service.log");
  if (MakeSymlink(victim, dir() / "service.log")) {
    EXPECT_FALSE(logging::AppendToFile(dir() / "service.log", "line\n").ok());
    EXPECT_EQ(testsupport::ReadTestFile(victim), "precious");
  }
  // The log's own refusal is not logged (that would be a line of it).
  EXPECT_THAT(lines_, IsEmpty());
}

#ifdef _WIN32
TEST_F(AttackFilesTest, AFileHeldOpenForWritingIsNotReadHalfWay) {
  // Moment: the planter rewrites the state while the agent reads it: the
  // reader shares no write access, so it reads nothing rather than a file
  // that changes under it.
  testsupport::WriteTestFile(dir() / "state.json", "{}");
  HANDLE writer = ::CreateFileW((dir() / "state.json").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(config::ReadWholeFile(dir() / "state.json").ok());
  ::CloseHandle(writer);
  EXPECT_TRUE(config::ReadWholeFile(dir() / "state.json").ok());
}
#endif

}  // namespace
}  // namespace service
