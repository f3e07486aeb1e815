#pragma once
// Deadline helpers shared by the socket backends.

#include <atomic>
#include <chrono>
#include <limits>

#include "net/stream.h"

namespace net {

// A Deadline that one thread sets while another reads it (lock-free).
class AtomicDeadline {
 public:
  void Set(Deadline deadline) {
    rep_.store(deadline ? deadline->time_since_epoch().count() : kNone, std::memory_order_release);
  }
  Deadline Get() const {
    const Clock::rep rep = rep_.load(std::memory_order_acquire);
    if (rep == kNone) return std::nullopt;
    return Clock::time_point(Clock::duration(rep));
  }

 private:
  static constexpr Clock::rep kNone = std::numeric_limits<Clock::rep>::max();
  std::atomic<Clock::rep> rep_{kNone};
};

// True when `deadline` is set and not later than `now`.
bool Passed(const Deadline& deadline, Clock::time_point now);

// Milliseconds to wait in poll()/WSAPoll() until `deadline`, rounded up so a
// wait never ends early: -1 without a deadline, 0 once it has passed.
int PollTimeoutMillis(const Deadline& deadline, Clock::time_point now);

// The earlier of two deadlines (nullopt counts as "never").
Deadline Earlier(const Deadline& a, const Deadline& b);

}  // namespace net
