#pragma once
// Time as the client sees it. Every wait of the client (reconnect back-off,
// keep-alive, flow control, frame pacing, lockout) goes through a Clock, so
// tests drive them with a fake clock instead of sleeping for real.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace core {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;

  virtual TimePoint Now() = 0;

  // Waits on `cv` (with `lock` held, as condition_variable::wait does) until
  // `ready()` holds or `deadline` has passed on this clock. Returns ready().
  virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                         const std::function<bool()>& ready) = 0;
};

// The steady system clock.
Clock& SystemClock();

}  // namespace core
