/*
 * Works on optional deadlines, where an empty Deadline means no limit. It tells whether one has
 * passed, how long poll may wait, and which of two comes first.
 */
#include "net/deadline.h"

#include <algorithm>
#include <climits>

namespace net {

bool Passed(const Deadline& deadline, Clock::time_point now) { return deadline && now >= *deadline; }

int PollTimeoutMillis(const Deadline& deadline, Clock::time_point now) {
  if (!deadline) return -1;
  if (now >= *deadline) return 0;
  // Rounding up with ceil means 1.2 ms left gives 2, so poll never wakes before the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
  // Waits longer than INT_MAX milliseconds are clamped to fit poll's int timeout.
  return static_cast<int>(std::min<decltype(left)>(left, INT_MAX));
}

Deadline Earlier(const Deadline& a, const Deadline& b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace net
