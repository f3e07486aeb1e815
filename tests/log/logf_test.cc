#include "log/logf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/file_helpers.h"
#include "config/temp_dir.h"
#include "log/spawn_self.h"
#include "support/cannot_run.h"

namespace logging {
namespace {

namespace fs = std::filesystem;

constexpr char kChildVariable[] = "VELMORA_LOG_TEST_CHILD";
constexpr int kLinesPerWriter = 2000;

// Splits the log into lines at CR LF; false if it does not end in one.
bool SplitLines(const std::string& content, std::vector<std::string>& lines) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = content.find("\r\n", start);
    if (end == std::string::npos) return start == content.size();
    lines.push_back(content.substr(start, end - start));
    start = end + 2;
  }
}

bool IsTimestamp(std::string_view s) {
  if (s.size() != 19) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char expected = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
    if (expected == '0' ? (s[i] < '0' || s[i] > '9') : s[i] != expected) return false;
  }
  return true;
}

// A line's payload varies in length, so a torn or merged line cannot pass.
std::string Payload(int line) { return std::string(static_cast<std::size_t>(line * 37 % 300 + 1), 'x'); }

void WriteLines(const fs::path& dir, int writer) {
  for (int line = 0; line < kLinesPerWriter; ++line) {
    const Arg args[] = {writer, line, Payload(line)};
    LogfTo(dir, "writer %d line %d %s", args);
  }
}

// Every line whole: stamp, space, "writer W line L payload", in each writer's
// own order, and all of them.
void ExpectWholeLines(const fs::path& file, int writers) {
  const std::string content = testsupport::ReadTestFile(file);
  std::vector<std::string> lines;
  ASSERT_TRUE(SplitLines(content, lines)) << "file does not end in CR LF";
  std::map<int, int> next_line;
  for (const std::string& line : lines) {
    ASSERT_TRUE(IsTimestamp(std::string_view(line).substr(0, 19))) << line;
    int writer = -1, number = -1, consumed = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + 19, " writer %d line %d %n", &writer, &number, &consumed), 2) << line;
    ASSERT_EQ(line.substr(19 + static_cast<std::size_t>(consumed)), Payload(number)) << line;
    ASSERT_EQ(number, next_line[writer]++) << line;
  }
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(writers * kLinesPerWriter));
  EXPECT_EQ(next_line.size(), static_cast<std::size_t>(writers));
}

TEST(LogfTest, FirstLineCreatesDirectoryAndFile) {
  testsupport::TempDir temp;
  const fs::path dir = temp.path() / "ProgramData" / "KorvelTessaron";
  const Arg args[] = {false, "", ""};
  LogfTo(dir, "Agent: Verbindung=%v als ID %s %s", args);
  LogfTo(dir, "zwei\nZeilen", {});
  const std::string content = testsupport::ReadTestFile(dir / kLogFileName);
  const std::size_t first_end = content.find("\r\n") + 2;
  const std::string first = content.substr(0, first_end);
  const std::string second = content.substr(first_end);
  ASSERT_GE(first.size(), 19u);
  ASSERT_GE(second.size(), 19u);
  EXPECT_TRUE(IsTimestamp(first.substr(0, 19))) << first;
  EXPECT_TRUE(IsTimestamp(second.substr(0, 19))) << second;
  // The empty arguments keep their spaces; the line break stays inside.
  EXPECT_EQ(first.substr(19), " Agent: Verbindung=false als ID  \r\n");
  EXPECT_EQ(second.substr(19), " zwei\nZeilen\r\n");
}

TEST(LogfTest, UnopenableFileIsIgnored) {
  testsupport::TempDir temp;
  testsupport::WriteTestFile(temp.path() / "blocker", "x");
  LogfTo(temp.path() / "blocker" / "KorvelTessaron", "verloren %d", std::vector<Arg>{1});
  fs::create_directories(temp.path() / "dir" / kLogFileName);  // a directory where the file belongs
  LogfTo(temp.path() / "dir", "verloren", {});
  EXPECT_EQ(testsupport::ReadTestFile(temp.path() / "blocker"), "x");
}

TEST(LogfTest, ThreadsAppendWholeLines) {
  if (testsupport::UnderWine()) VELMORA_NOT_ON_THIS_PLATFORM("Wine's appends are not atomic");
  testsupport::TempDir temp;
  constexpr int kWriters = 4;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) threads.emplace_back(WriteLines, temp.path(), w);
  for (std::thread& t : threads) t.join();
  ExpectWholeLines(temp.path() / kLogFileName, kWriters);
}

// Runs only in a child process started by ProcessesAppendWholeLines
// (disabled, so it is no test of its own).
TEST(LogfChild, DISABLED_WriteLines) {
  const char* setting = std::getenv(kChildVariable);
  ASSERT_NE(setting, nullptr) << "runs only as a child of ProcessesAppendWholeLines";
  const std::string value(setting);
  const std::size_t bar = value.find('|');
  ASSERT_NE(bar, std::string::npos);
  const fs::path dir = fs::u8path(value.substr(bar + 1));
  // Start together with the other children: the parent makes "go" once all run.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!fs::exists(dir / "go") && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  WriteLines(dir, std::stoi(value.substr(0, bar)));
}

// Under Wine the children write one after the other: that still checks the
// shared append handle and the line form across processes, not atomicity.
TEST(LogfTest, ProcessesAppendWholeLines) {
  testsupport::TempDir temp;
  constexpr int kWriters = 4;
  const bool concurrent = !testsupport::UnderWine();
  std::vector<std::unique_ptr<testsupport::ChildProcess>> children;
  const std::u8string dir = temp.path().u8string();
  if (!concurrent) testsupport::WriteTestFile(temp.path() / "go", "");
  for (int w = 0; w < kWriters; ++w) {
    children.push_back(testsupport::SpawnSelf("LogfChild.DISABLED_WriteLines", kChildVariable,
                                              std::to_string(w) + "|" + std::string(dir.begin(), dir.end())));
    ASSERT_NE(children.back(), nullptr);
    if (!concurrent) {
      EXPECT_EQ(children.back()->Wait(), 0);
    }
  }
  if (concurrent) {
    testsupport::WriteTestFile(temp.path() / "go", "");
    for (auto& child : children) EXPECT_EQ(child->Wait(), 0);
  }
  ExpectWholeLines(temp.path() / kLogFileName, kWriters);
}

}  // namespace
}  // namespace logging
