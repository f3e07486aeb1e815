#include "capture/capture_log.h"

#include <utility>

#include "text/quote.h"

namespace capture {

CaptureLog::CaptureLog(Sink sink, std::string start_desktop)
    : sink_(std::move(sink)), start_desktop_(std::move(start_desktop)) {}

void CaptureLog::Write(const std::string& line) const {
  if (sink_) sink_(line);
}

std::string CaptureLog::QuotedDesktop() const {
  return text::Quote(current_desktop_.empty() ? start_desktop_ : current_desktop_);
}

void CaptureLog::DesktopChanged(std::string name) {
  current_desktop_ = std::move(name);
  logged_ok_ = false;
}

void CaptureLog::SuccessOnce(std::string_view path, std::int64_t w, std::int64_t h) {
  if (!enabled() || logged_ok_) return;
  logged_ok_ = true;
  Write("Bild ok (" + std::string(path) + ") " + std::to_string(w) + "x" + std::to_string(h) + " auf Desktop " +
        QuotedDesktop());
}

}  // namespace capture
