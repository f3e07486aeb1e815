#pragma once
// The capture side's log lines. Only the agent writes them: without a sink
// every line is dropped. Keeps the desktop name that lines mention and the
// "success logged on this desktop" flag shared by both capture paths.
// Not thread-safe: used on the platform's worker thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace capture {

class CaptureLog {
 public:
  using Sink = std::function<void(const std::string& line)>;

  // `start_desktop` names the desktop until the worker first moves.
  explicit CaptureLog(Sink sink = {}, std::string start_desktop = {});

  bool enabled() const { return static_cast<bool>(sink_); }
  void Write(const std::string& line) const;

  // The desktop the worker is on, quoted for a log line.
  std::string QuotedDesktop() const;
  // Called after a desktop switch: new name, and the next success is logged again.
  void DesktopChanged(std::string name);

  // "Bild ok (<path>) WxH auf Desktop "…"", once per desktop for both paths.
  void SuccessOnce(std::string_view path, std::int64_t w, std::int64_t h);

 private:
  Sink sink_;
  std::string start_desktop_;
  std::string current_desktop_;
  bool logged_ok_ = false;
};

}  // namespace capture
