/*
 * Tests AgentStatusReporter, which turns each core::Status into a status-file record passed to a
 * callback on every call, and logs a line only when the connection or session state changes. One
 * test traces a sequence of states; the other drives the reporter from two threads to show its
 * write callbacks never overlap and its change tracking stays consistent.
 */
#include "service/status_reporter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace service {
namespace {

class StatusReporterTest : public ::testing::Test {
 protected:
  // The four callbacks collect log lines, collect written records, supply the password "pw1", and
  // return true, which shows up as HasFixed in every expected record.
  StatusReporterTest()
      : reporter_({[this](const std::string& line) { lines_.push_back(line); },
                   [this](const SvcStatusFile& file) { files_.push_back(file); }, [] { return std::string("pw1"); },
                   [] { return true; }}) {}

  // Operator gets a name so the test can check it never reaches the file.
  static core::Status Make(bool connected, bool inSession, std::string id = "ID7", std::string err = "") {
    core::Status s;
    s.Connected = connected;
    s.InSession = inSession;
    s.ID = std::move(id);
    s.Operator = "Techniker";
    s.Err = std::move(err);
    return s;
  }

  std::vector<std::string> lines_;
  std::vector<SvcStatusFile> files_;
  AgentStatusReporter reporter_;
};

TEST_F(StatusReporterTest, LogsOnlyChangesButWritesTheFileEveryTime) {
  // Still not connected: a file, no line.
  reporter_.OnStatus(Make(false, false, "", "Server nicht erreichbar: x"));
  EXPECT_TRUE(lines_.empty());
  ASSERT_EQ(files_.size(), 1u);
  EXPECT_EQ(files_[0], (SvcStatusFile{"", "pw1", false, false, true, "Server nicht erreichbar: x"}));

  reporter_.OnStatus(Make(true, false));
  reporter_.OnStatus(Make(true, false));
  reporter_.OnStatus(Make(true, true));
  reporter_.OnStatus(Make(true, true));
  reporter_.OnStatus(Make(false, false, "ID7", "EOF"));
  // Repeated states log nothing; the connection line ends with the error after a space, so an
  // empty error leaves a trailing space, and on disconnect the connection line precedes the
  // session line.
  EXPECT_EQ(lines_, (std::vector<std::string>{"Agent: Verbindung=true als ID ID7 ", "Agent: Sitzung=true",
                                              "Agent: Verbindung=false als ID ID7 EOF", "Agent: Sitzung=false"}));
  ASSERT_EQ(files_.size(), 6u);
  // Index 3 is the second (true, true) call; six calls give six records.
  EXPECT_EQ(files_[3], (SvcStatusFile{"ID7", "pw1", true, true, true, ""}));
  // The technician's name is never written.
  for (const SvcStatusFile& f : files_) EXPECT_EQ(f.Err.find("Techniker"), std::string::npos);
}

TEST(StatusReporterConcurrencyTest, CallsFromTwoThreadsDoNotOverlap) {
  std::mutex check;
  int inside = 0;
  int overlaps = 0;
  int writes = 0;
  std::vector<std::string> lines;
  AgentStatusReporter reporter({[&](const std::string& line) { lines.push_back(line); },
                                [&](const SvcStatusFile&) {
                                  {
                                    std::lock_guard lock(check);
                                    if (++inside > 1) ++overlaps;
                                    ++writes;
                                  }
                                  // Yielding while counted as inside widens the window in which an
                                  // unserialized second call would register as an overlap.
                                  std::this_thread::yield();
                                  std::lock_guard lock(check);
                                  --inside;
                                },
                                {}, {}});
  auto run = [&](bool flip) {
    for (int i = 0; i < 500; ++i) {
      core::Status s;
      s.Connected = true;
      s.InSession = flip ? (i % 2 == 0) : (i % 3 == 0);
      reporter.OnStatus(s);
    }
  };
  std::thread a(run, true);
  std::thread b(run, false);
  a.join();
  b.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(writes, 1000);
  // Each session line says the opposite of the one before it.
  ASSERT_GE(lines.size(), 2u);
  // No ID was set, so two spaces surround the empty ID and the empty error.
  EXPECT_EQ(lines[0], "Agent: Verbindung=true als ID  ");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Lines alternate starting with true, because a session line is logged only when the state
    // differs from the last one, which starts as false.
    EXPECT_EQ(lines[i], i % 2 == 1 ? "Agent: Sitzung=true" : "Agent: Sitzung=false") << i;
  }
}

}  // namespace
}  // namespace service
