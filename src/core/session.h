#pragma once
// One technician session's shared state. Made at admission, read by the
// stream task, the connection task and Disconnect; shared by pointer.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/clock.h"

namespace core {

class sess {
 public:
  static constexpr int kAckRoom = 8;
  static constexpr std::int32_t kStartQuality = 60;

  explicit sess(std::string sid) : sid(std::move(sid)) {}
  sess(const sess&) = delete;
  sess& operator=(const sess&) = delete;

  const std::string sid;
  std::atomic<bool> refresh{false};
  std::atomic<std::int32_t> quality{kStartQuality};

  // Gives the stop signal; only the first call has an effect.
  void close();
  bool stopped() const;

  // One token per "ack"; never blocks, drops the token when the queue is full.
  void putAck();
  // Takes one waiting token without waiting.
  bool takeAck();

  enum class Wake { kAck, kStop, kTimeout };
  // Waits for the first of: a token (taken), the stop signal, the deadline.
  Wake waitAck(Clock& clock, TimePoint deadline);
  // Sleeps until the deadline or the stop signal; true if stopped.
  bool sleepUntil(Clock& clock, TimePoint deadline);

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;  // the one-shot stop signal, guarded by m_
  int acks_ = 0;       // tokens waiting (at most kAckRoom), guarded by m_
};

}  // namespace core
