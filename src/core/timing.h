#pragma once
// The client's fixed time constants, gathered so tests can shrink them.

#include <chrono>

namespace core {

using namespace std::chrono_literals;

struct Timing {
  std::chrono::milliseconds dialTimeout = 15s;
  std::chrono::milliseconds pingEvery = 20s;
  std::chrono::milliseconds readIdle = 70s;
  std::chrono::milliseconds firstRetry = 2s;
  std::chrono::milliseconds retryDoubleBelow = 30s;  // the delay doubles while below this
  std::chrono::milliseconds stableConnection = 30s;  // a longer connection resets the delay
  std::chrono::milliseconds cycle = 60ms;            // at most one capture per cycle
  std::chrono::milliseconds ackWait = 5s;            // then assume every update was taken
  std::chrono::milliseconds captureRetry = 500ms;
  std::chrono::milliseconds lockStep = 1min;         // lockout grows by this per failure
  std::chrono::milliseconds lockMax = 30min;
};

}  // namespace core
