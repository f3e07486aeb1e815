#pragma once
// Test doubles for the capture logic: a capture path with scripted results,
// a fake monotonic clock and a log that keeps its lines.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "capture/capture_log.h"
#include "capture/capture_path.h"

namespace capture::testing {

// A path whose next results are scripted; with nothing scripted it succeeds
// with a 1x1 frame marked by `tag`.
class FakePath : public CapturePath {
 public:
  explicit FakePath(std::uint8_t tag) : pixel_{tag, tag, tag, 0} {}

  void FailNext(std::string message) { script_.push_back(base::Error(std::move(message))); }
  void FailUnsupportedNext(std::string message) { script_.push_back(base::Error::Unsupported(std::move(message))); }
  void LoseAccessNext() { script_.push_back(AccessLostError()); }

  base::Result<CapturedFrame> Capture() override {
    ++captures;
    if (during) during();
    if (!script_.empty()) {
      base::Error err = script_.front();
      script_.pop_front();
      if (err) return err;
    }
    CapturedFrame shot;
    shot.frame.W = 1;
    shot.frame.H = 1;
    shot.frame.Pix = pixel_;
    shot.rect = {0, 0, 1, 1};
    return shot;
  }
  void Release() override { ++releases; }

  int captures = 0;
  int releases = 0;
  std::function<void()> during;  // runs inside every capture, e.g. to let time pass

 private:
  std::uint8_t pixel_[4];
  std::deque<base::Error> script_;
};

struct FakeClock {
  std::chrono::milliseconds now{1'000'000};
  auto Fn() {
    return [this] { return now; };
  }
};

struct LogLines {
  std::vector<std::string> lines;
  CaptureLog::Sink Sink() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
};

}  // namespace capture::testing
