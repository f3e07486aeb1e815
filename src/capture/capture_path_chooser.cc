#include "capture/capture_path_chooser.h"

#include <algorithm>
#include <string>
#include <utility>

namespace capture {

CapturePathChooser::CapturePathChooser(CapturePath& dxgi, CapturePath& gdi, Clock now, CaptureLog& log)
    : dxgi_(dxgi), gdi_(gdi), now_(std::move(now)), log_(log) {}

base::Result<CapturedFrame> CapturePathChooser::Capture() {
  const auto now = now_();
  if (!retry_set_ || now >= dxgi_retry_at_) {
    auto shot = dxgi_.Capture();
    if (shot.ok()) {
      if (using_gdi_) log_.Write("DXGI wieder aktiv auf Desktop " + log_.QuotedDesktop());
      using_gdi_ = false;
      unsupported_delay_ = kDxgiRetryDelay;
      backoff_logged_ = false;
      return shot;
    }
    if (IsAccessLost(shot.error())) return shot;
    // Log once per change to GDI, not at every failed retry.
    if (!using_gdi_) {
      log_.Write("DXGI nicht nutzbar (" + shot.error().message() + ") \u2013 vorübergehend GDI, Desktop " +
                 log_.QuotedDesktop());
    }
    auto delay = kDxgiRetryDelay;
    if (shot.error().kind() == base::ErrorKind::kUnsupported) {
      delay = unsupported_delay_;
      unsupported_delay_ = std::min(unsupported_delay_ * 2, kDxgiMaxRetryDelay);
      if (!backoff_logged_) {
        log_.Write("DXGI vom System nicht unterstützt \u2013 neue Versuche in wachsendem Abstand bis " +
                   std::to_string(kDxgiMaxRetryDelay.count() / 1000) + " s");
        backoff_logged_ = true;
      }
    } else {
      unsupported_delay_ = kDxgiRetryDelay;
    }
    retry_set_ = true;
    // Counted from the end of the failed attempt: opening DXGI can take
    // seconds (four tries, each making a device), and a delay counted from
    // its start would leave GDI no turn between attempts.
    dxgi_retry_at_ = now_() + delay;
    dxgi_.Release();
  }
  using_gdi_ = true;
  return gdi_.Capture();
}

void CapturePathChooser::Reset() {
  retry_set_ = false;
  dxgi_retry_at_ = std::chrono::milliseconds{0};
  using_gdi_ = false;
  unsupported_delay_ = kDxgiRetryDelay;
  backoff_logged_ = false;
}

}  // namespace capture
