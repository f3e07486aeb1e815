/*
 * Joins a std::stop_source to a condition variable, serving token watchers and timed waiters
 * alike.
 */
#include "service/stop_signal.h"

namespace service {

bool StopSignal::Give() {
  bool first = false;
  {
    // Set under mu_ so a waiter cannot miss the notify between check and wait.
    std::lock_guard lock(mu_);
    first = source_.request_stop();
  }
  cv_.notify_all();
  return first;
}

bool StopSignal::Given() const { return source_.stop_requested(); }

bool StopSignal::WaitFor(core::Clock& clock, core::Duration timeout) {
  std::unique_lock lock(mu_);
  const core::TimePoint deadline = clock.Now() + timeout;
  return clock.WaitUntil(lock, cv_, deadline, [this] { return source_.stop_requested(); });
}

}  // namespace service
