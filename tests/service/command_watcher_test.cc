/*
 * Tests the command file that turns a written "disconnect" into a callback. CheckCommandFile reads
 * the file once. It calls the callback and returns true only for an exact match, and it leaves the
 * file empty or, if it is too large, removes it. watchCommandFile repeats that check at an
 * interval on a std::jthread until its stop_token is requested. WriteDisconnectCommand writes the
 * file the way the window does.
 */
#include "service/command_watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "config/file_helpers.h"
#include "config/temp_dir.h"
#include "service/status_file.h"

namespace service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(CommandWatcherTest, OnlyTheExactTenBytesDisconnectAndEveryFileIsEmptied) {
  testsupport::TempDir temp;
  const fs::path file = CommandFilePath(temp.path());
  struct Case {
    std::string content;
    bool disconnects;
  };
  // Each near miss differs from the true case by a single detail. The NUL case is built with an
  // explicit length of 11, because a plain literal would end at the NUL and equal the matching
  // case.
  const Case cases[] = {
      {"disconnect", true},
      {"disconnect\n", false},
      {"disconnect\r\n", false},
      {"Disconnect", false},
      {" disconnect", false},
      {"\xEF\xBB\xBF" "disconnect", false},
      {std::string("disconnect\0", 11), false},
      {"", false},
      {"quit", false},
      {std::string(100, 'd'), false},
  };
  for (const Case& c : cases) {
    // Every case rewrites the same path, so each starts from fresh content whatever the previous
    // case left.
    testsupport::WriteTestFile(file, c.content);
    int calls = 0;
    // The counting lambda shows the callback runs exactly once on a match. Streaming c.content
    // labels which case failed.
    EXPECT_EQ(CheckCommandFile(temp.path(), [&] { ++calls; }), c.disconnects) << c.content;
    EXPECT_EQ(calls, c.disconnects ? 1 : 0) << c.content;
    // Emptied in place (the file the service made stays, with its access
    // list); one too large to read is deleted instead.
    if (c.content.size() <= kCommandFileMaxBytes) {
      EXPECT_EQ(testsupport::ReadTestFile(file), "") << c.content;
    } else {
      EXPECT_FALSE(fs::exists(file)) << c.content;
    }
  }
  int calls = 0;
  // Both an empty file and an absent one must return false without calling the callback.
  EXPECT_FALSE(CheckCommandFile(temp.path(), [&] { ++calls; }));  // empty: no command
  fs::remove(file);
  EXPECT_FALSE(CheckCommandFile(temp.path(), [&] { ++calls; }));  // no file
  EXPECT_EQ(calls, 0);
}

TEST(CommandWatcherTest, WatcherPollsUntilStopped) {
  testsupport::TempDir temp;
  std::atomic<int> calls{0};
  std::jthread watcher([&](std::stop_token stop) {
    watchCommandFile(stop, temp.path(), [&] { ++calls; }, 5ms);
  });
  ASSERT_TRUE(WriteDisconnectCommand(temp.path()));
  // This waits up to roughly 2000 ms for the 5 ms poll to react before the count is checked.
  for (int i = 0; i < 2000 && calls.load() == 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(calls.load(), 1);
  // fs::file_size throws if the file is missing, so this loop also requires the watcher to empty
  // the file rather than remove it.
  for (int i = 0; i < 2000 && fs::file_size(CommandFilePath(temp.path())) != 0; ++i) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(fs::file_size(CommandFilePath(temp.path())), 0u);
  // The window's next command goes into the same file.
  ASSERT_TRUE(WriteDisconnectCommand(temp.path()));
  for (int i = 0; i < 2000 && calls.load() == 1; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(calls.load(), 2);
  watcher.request_stop();
  watcher.join();  // returns although the interval has not run out
}

TEST(CommandWatcherTest, StopEndsALongWaitAtOnce) {
  testsupport::TempDir temp;
  // An empty callback and a one-hour interval mean only the stop request can end the wait.
  std::jthread watcher([&](std::stop_token stop) { watchCommandFile(stop, temp.path(), {}, std::chrono::hours(1)); });
  const auto start = std::chrono::steady_clock::now();
  watcher.request_stop();
  watcher.join();
  // The 10 s bound leaves slack for a slow machine while still being far below the hour.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

}  // namespace
}  // namespace service
