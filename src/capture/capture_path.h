#pragma once
// One way of taking a picture of the screen (DXGI duplication or GDI) and
// the errors shared by both. Portable: the Windows implementations live in
// src/win; tests use fakes.

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "records/frame.h"
#include "records/screen_rect.h"

namespace capture {

using core::ScreenRect;

// A captured image and where it lies on the virtual desktop. The pixels
// belong to the path that made them and stay valid until that path's next
// Capture or until its owner drops them (see the path's own promise).
struct CapturedFrame {
  core::Frame frame;
  ScreenRect rect;
};

// The duplication delivered no image (lost, or nothing came in time). The
// caller tries again later; no fallback is taken for it.
inline constexpr std::string_view kAccessLost = "access-lost";
inline base::Error AccessLostError() { return base::Error(std::string(kAccessLost)); }
inline bool IsAccessLost(const base::Error& err) { return !err.ok() && err.message() == kAccessLost; }

// A capture path. Not thread-safe: used from the platform's worker thread only.
class CapturePath {
 public:
  virtual ~CapturePath() = default;

  virtual base::Result<CapturedFrame> Capture() = 0;
  // Frees the path's system resources; the next Capture makes them anew.
  virtual void Release() = 0;
};

}  // namespace capture
