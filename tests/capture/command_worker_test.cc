/*
 * Exercises CommandWorker, which runs each command passed to Run on one worker thread. It calls
 * the optional constructor hook before every command and blocks the caller until its own command
 * is done. A thrown exception, from the command or from the hook, comes back as an Error. The
 * tests also cover nested Run calls and what happens when the worker is destroyed.
 */
#include "capture/command_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace capture {
namespace {

TEST(CommandWorkerTest, RunsEveryCommandOnOneThreadAfterTheHook) {
  std::vector<std::string> trace;  // touched only on the worker
  std::thread::id worker_id;
  CommandWorker worker([&] { trace.push_back("follow"); });
  for (int i = 0; i < 3; ++i) {
    // Run returns an Error, and a false value means the command ran without throwing.
    EXPECT_FALSE(worker.Run([&, i] {
      trace.push_back("cmd" + std::to_string(i));
      if (i == 0) worker_id = std::this_thread::get_id();
      EXPECT_EQ(std::this_thread::get_id(), worker_id);
      EXPECT_TRUE(worker.OnWorkerThread());
    }));
  }
  EXPECT_NE(worker_id, std::this_thread::get_id());
  EXPECT_FALSE(worker.OnWorkerThread());
  // The hook runs before every command, so the trace alternates follow and command entries.
  EXPECT_EQ(trace, (std::vector<std::string>{"follow", "cmd0", "follow", "cmd1", "follow", "cmd2"}));
}

// Six threads each make 200 calls. The running counter goes above zero only while a command
// executes, so any second command starting during that time is counted as an overlap.
TEST(CommandWorkerTest, EachCallerWaitsForItsOwnCommandOnly) {
  CommandWorker worker;
  std::atomic<int> running{0};
  std::atomic<int> overlaps{0};
  constexpr int kThreads = 6;
  constexpr int kCalls = 200;
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) {
        int mine = 0;  // written by the worker, read by this caller after Run
        worker.Run([&] {
          if (running.fetch_add(1) != 0) overlaps.fetch_add(1);
          mine = i + 1;
          running.fetch_sub(1);
        });
        ASSERT_EQ(mine, i + 1);  // its command finished before Run returned
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(overlaps.load(), 0);
}

TEST(CommandWorkerTest, ThrowingCommandReleasesItsCallerAndTheWorkerGoesOn) {
  CommandWorker worker;
  // The exception's message is prefixed with "Befehl abgebrochen: ".
  base::Error err = worker.Run([] { throw std::runtime_error("kaputt"); });
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "Befehl abgebrochen: kaputt");
  // Even a thrown value that is not a std::exception yields an error.
  EXPECT_TRUE(worker.Run([] { throw 42; }));
  bool ran = false;
  EXPECT_FALSE(worker.Run([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(CommandWorkerTest, ThrowingHookSkipsTheCommandButReleasesTheCaller) {
  bool fail_hook = true;
  CommandWorker worker([&] {
    if (fail_hook) throw std::runtime_error("desktop");
  });
  bool ran = false;
  // A hook that throws makes Run return an error without running the command.
  EXPECT_TRUE(worker.Run([&] { ran = true; }));
  EXPECT_FALSE(ran);
  fail_hook = false;  // the previous Run has returned: no race
  EXPECT_FALSE(worker.Run([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(CommandWorkerTest, RunFromACommandDoesNotDeadlock) {
  CommandWorker worker;
  int depth = 0;
  // The inner Run is issued from the worker thread itself. depth reaching 2 shows the inner
  // command finished before the outer Run returned.
  worker.Run([&] { worker.Run([&] { depth = 2; }); });
  EXPECT_EQ(depth, 2);
}

TEST(CommandWorkerTest, DestructionFinishesCommandsAlreadyHandedOver) {
  std::atomic<int> done{0};
  std::vector<std::thread> callers;
  {
    CommandWorker worker;
    for (int i = 0; i < 4; ++i) callers.emplace_back([&] { worker.Run([&] { done.fetch_add(1); }); });
    // The joins happen inside the block, so each Run has returned before the worker is destroyed.
    for (auto& c : callers) c.join();
  }
  EXPECT_EQ(done.load(), 4);
}

}  // namespace
}  // namespace capture
