// The window's disconnect never waits on the network.
#include "ui/off_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

namespace ui {
namespace {

// A job that blocks until released, like a disconnect behind a stalled write.
class Gate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    entered_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return open_; });
  }
  void WaitEntered() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return entered_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool open_ = false;
};

TEST(OffThreadTest, PostReturnsWhileTheJobBlocksAndBusyTellsIt) {
  OffThread runner;
  Gate gate;
  std::promise<void> done;
  EXPECT_FALSE(runner.Busy());
  runner.Post([&] { gate.Wait(); }, [&] { done.set_value(); });
  // Post came back although the job cannot finish yet.
  gate.WaitEntered();
  EXPECT_TRUE(runner.Busy());
  gate.Open();
  done.get_future().wait();
  EXPECT_FALSE(runner.Busy());  // `done` runs after the job counts as finished
}

TEST(OffThreadTest, JobsRunInOrderOneAtATime) {
  OffThread runner;
  std::mutex mu;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlap{false};
  std::promise<void> last;
  for (int i = 0; i < 20; ++i) {
    runner.Post(
        [&, i] {
          if (running.fetch_add(1) != 0) overlap = true;
          {
            std::lock_guard<std::mutex> lock(mu);
            order.push_back(i);
          }
          running.fetch_sub(1);
        },
        i == 19 ? OffThread::Job([&] { last.set_value(); }) : OffThread::Job());
  }
  last.get_future().wait();
  EXPECT_FALSE(overlap);
  std::lock_guard<std::mutex> lock(mu);
  ASSERT_EQ(order.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

TEST(OffThreadTest, DestructionWaitsForTheRunningJobAndDropsTheQueue) {
  Gate gate;
  std::atomic<int> ran{0};
  auto runner = std::make_unique<OffThread>();
  runner->Post([&] {
    gate.Wait();
    ++ran;
  });
  runner->Post([&] { ran += 10; });
  gate.WaitEntered();
  auto destroyed = std::async(std::launch::async, [&] { runner.reset(); });
  EXPECT_EQ(destroyed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  gate.Open();
  destroyed.wait();
  EXPECT_EQ(ran.load(), 1);
}

TEST(OffThreadTest, NothingPostedNothingStarted) {
  OffThread runner;
  EXPECT_FALSE(runner.Busy());
}

}  // namespace
}  // namespace ui
