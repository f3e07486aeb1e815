#pragma once
// A platform with a settable screen: captures return the current picture or
// a scripted failure; input events are recorded.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "records/platform.h"

namespace coretest {

class FakePlatform final : public core::Platform {
 public:
  FakePlatform(std::int64_t w = 320, std::int64_t h = 200) { Resize(w, h); }

  base::Result<core::Frame> Capture() override {
    std::function<void()> hook;
    {
      std::lock_guard lock(m_);
      hook = onCapture_;
    }
    if (hook) hook();
    std::lock_guard lock(m_);
    ++captures_;
    if (failCaptures_) return base::Error("Bildschirm nicht verfügbar");
    if (animate_) {
      // Only captures change an animated picture, so it can be handed out as it is.
      animate_(pixels_, w_, h_, captures_);
      return core::Frame{w_, h_, pixels_};
    }
    frame_ = pixels_;  // the test may touch pixels_ while the client reads the frame
    return core::Frame{w_, h_, frame_};
  }

  void Input(const core::Input& event) override {
    std::function<void(const core::Input&)> hook;
    {
      std::lock_guard lock(m_);
      inputs_.push_back(event);
      hook = onInput_;
    }
    if (hook) hook(event);
  }
  // Called after each input event is recorded (set before the client starts).
  void OnInput(std::function<void(const core::Input&)> hook) {
    std::lock_guard lock(m_);
    onInput_ = std::move(hook);
  }
  // Called at the start of every capture, before the picture is taken (may block).
  void OnCapture(std::function<void()> hook) {
    std::lock_guard lock(m_);
    onCapture_ = std::move(hook);
  }
  std::string Kind() override { return "windows"; }
  std::string Name() override { return "KASSE-01"; }

  void Resize(std::int64_t w, std::int64_t h) {
    std::lock_guard lock(m_);
    w_ = w;
    h_ = h;
    pixels_.assign(static_cast<std::size_t>(w * h * 4), 0x40);
  }
  // Changes one pixel's blue byte.
  void Touch(std::int64_t x, std::int64_t y) {
    std::lock_guard lock(m_);
    pixels_[static_cast<std::size_t>((y * w_ + x) * 4)] += 1;
  }
  // Changes the picture before every capture (n counts captures from 1).
  using Animation = std::function<void(std::vector<std::uint8_t>& pixels, std::int64_t w, std::int64_t h, int n)>;
  void Animate(Animation animate) {
    std::lock_guard lock(m_);
    animate_ = std::move(animate);
  }
  std::vector<std::uint8_t> Pixels() {
    std::lock_guard lock(m_);
    return pixels_;
  }

  void FailCaptures(bool fail) {
    std::lock_guard lock(m_);
    failCaptures_ = fail;
  }
  int Captures() {
    std::lock_guard lock(m_);
    return captures_;
  }
  std::vector<core::Input> Inputs() {
    std::lock_guard lock(m_);
    return inputs_;
  }

 private:
  std::mutex m_;
  std::int64_t w_ = 0;
  std::int64_t h_ = 0;
  std::vector<std::uint8_t> pixels_;
  std::vector<std::uint8_t> frame_;
  bool failCaptures_ = false;
  int captures_ = 0;
  std::vector<core::Input> inputs_;
  std::function<void(const core::Input&)> onInput_;
  std::function<void()> onCapture_;
  Animation animate_;
};

}  // namespace coretest
