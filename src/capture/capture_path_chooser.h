#pragma once
// Chooses between the DXGI and the GDI capture path: DXGI whenever it works;
// after any DXGI failure but access-lost, GDI for the next 1.5 s, then DXGI
// is tried again before every capture. Access-lost goes to the caller as it
// is (the caller retries later), without a GDI fallback.
// Where the system cannot duplicate at all (the error is of kind
// unsupported: no output, duplication not implemented, as in remote desktop
// sessions, basic display drivers and Wine) every failed attempt doubles
// the wait, up to a minute, because each attempt stalls the capture for a
// device creation or more. Any other failure goes back to 1.5 s; a desktop
// switch or a DXGI success starts again from 1.5 s.
// Not thread-safe: runs on the platform's worker thread under its lock.

#include <chrono>
#include <functional>

#include "base/error.h"
#include "capture/capture_log.h"
#include "capture/capture_path.h"

namespace capture {

class CapturePathChooser {
 public:
  // Milliseconds on a monotonic clock.
  using Clock = std::function<std::chrono::milliseconds()>;
  static constexpr std::chrono::milliseconds kDxgiRetryDelay{1500};
  static constexpr std::chrono::milliseconds kDxgiMaxRetryDelay{60'000};

  // Borrows both paths and the log; they must outlive the chooser.
  CapturePathChooser(CapturePath& dxgi, CapturePath& gdi, Clock now, CaptureLog& log);

  base::Result<CapturedFrame> Capture();
  // After a desktop switch: DXGI is tried first again, at once.
  void Reset();

  bool using_gdi() const { return using_gdi_; }
  // The wait after the next unsupported failure.
  std::chrono::milliseconds unsupported_delay() const { return unsupported_delay_; }

 private:
  CapturePath& dxgi_;
  CapturePath& gdi_;
  Clock now_;
  CaptureLog& log_;
  bool retry_set_ = false;  // false: DXGI may be tried at once
  std::chrono::milliseconds dxgi_retry_at_{0};
  bool using_gdi_ = false;
  std::chrono::milliseconds unsupported_delay_ = kDxgiRetryDelay;
  bool backoff_logged_ = false;  // until DXGI works or the desktop changes
};

}  // namespace capture
