#pragma once
// A clock whose time moves only when the test says so. Waiters poll the fake
// time every real millisecond, so Advance needs no bookkeeping of who waits.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/clock.h"

namespace coretest {

class FakeClock final : public core::Clock {
 public:
  core::TimePoint Now() override { return core::TimePoint(core::Duration(now_.load())); }

  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, core::TimePoint deadline,
                 const std::function<bool()>& ready) override {
    {
      std::lock_guard g(m_);
      waits_.push_back(deadline - Now());
      threads_.push_back(std::this_thread::get_id());
      ++waiting_;
    }
    bool result = false;
    for (;;) {
      if (ready()) {
        result = true;
        break;
      }
      if (Now() >= deadline) break;
      cv.wait_for(lock, std::chrono::milliseconds(1));
    }
    std::lock_guard g(m_);
    --waiting_;
    return result;
  }

  void Advance(core::Duration d) { now_.fetch_add(d.count()); }

  // The durations every wait asked for so far, in the order they started.
  std::vector<core::Duration> Waits() {
    std::lock_guard g(m_);
    return waits_;
  }
  // The waits that thread `id` asked for, in order.
  std::vector<core::Duration> WaitsOf(std::thread::id id) {
    std::lock_guard g(m_);
    std::vector<core::Duration> of;
    for (std::size_t i = 0; i < waits_.size(); ++i) {
      if (threads_[i] == id) of.push_back(waits_[i]);
    }
    return of;
  }
  int Waiting() {
    std::lock_guard g(m_);
    return waiting_;
  }

 private:
  // Starts well after the zero time, which means "no lock" to the client.
  std::atomic<core::Duration::rep> now_{std::chrono::duration_cast<core::Duration>(std::chrono::hours(1)).count()};
  std::mutex m_;
  std::vector<core::Duration> waits_;
  std::vector<std::thread::id> threads_;
  int waiting_ = 0;
};

}  // namespace coretest
