/*
 * Supplies the default Clock, backed by steady_clock, so real time drives every client wait.
 */
#include "core/clock.h"

namespace core {
namespace {

class SteadyClock final : public Clock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }

  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                 const std::function<bool()>& ready) override {
    // Spurious wakeups are absorbed; the result is ready() as checked when the wait ends.
    return cv.wait_until(lock, deadline, ready);
  }
};

}  // namespace

Clock& SystemClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace core
