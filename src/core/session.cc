/*
 * Implements the session's stop signal and ack tokens; one mutex guards both, and each change
 * wakes all waiters on the single condition variable.
 */
#include "core/session.h"

namespace core {

void sess::close() {
  {
    std::lock_guard lock(m_);
    if (stop_) return;
    stop_ = true;
  }
  cv_.notify_all();
}

bool sess::stopped() const {
  std::lock_guard lock(m_);
  return stop_;
}

void sess::putAck() {
  {
    std::lock_guard lock(m_);
    if (acks_ >= kAckRoom) return;
    ++acks_;
  }
  cv_.notify_all();
}

bool sess::takeAck() {
  std::lock_guard lock(m_);
  if (acks_ == 0) return false;
  --acks_;
  return true;
}

sess::Wake sess::waitAck(Clock& clock, TimePoint deadline) {
  std::unique_lock lock(m_);
  clock.WaitUntil(lock, cv_, deadline, [&] { return stop_ || acks_ > 0; });
  // Stop is checked before tokens, so a stopped session never consumes an ack.
  if (stop_) return Wake::kStop;
  if (acks_ > 0) {
    --acks_;
    return Wake::kAck;
  }
  return Wake::kTimeout;
}

bool sess::sleepUntil(Clock& clock, TimePoint deadline) {
  std::unique_lock lock(m_);
  return clock.WaitUntil(lock, cv_, deadline, [&] { return stop_; });
}

}  // namespace core
