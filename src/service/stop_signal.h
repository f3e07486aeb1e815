#pragma once
// The service's stop signal: given once, by the control handler; once given
// it stays given. Waiters either block on it together with a timeout (through
// a core::Clock, so tests need no real time) or watch its stop_token.
// Thread-safe.

#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "core/clock.h"

namespace service {

class StopSignal {
 public:
  // Gives the signal; later calls change nothing. False if it was given already.
  bool Give();
  bool Given() const;
  std::stop_token Token() const { return source_.get_token(); }

  // Waits until the signal is given or `timeout` has passed on `clock`.
  // True if the signal was given.
  bool WaitFor(core::Clock& clock, core::Duration timeout);

 private:
  std::stop_source source_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
};

}  // namespace service
