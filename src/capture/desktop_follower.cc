#include "capture/desktop_follower.h"

#include <utility>

#include "text/quote.h"

namespace capture {

DesktopFollower::DesktopFollower(bool enabled, InputDesktops& desktops, CaptureLog& log, SwitchHandler on_switch)
    : enabled_(enabled), desktops_(desktops), log_(log), on_switch_(std::move(on_switch)) {}

void DesktopFollower::Follow() {
  if (!enabled_) return;
  auto desktop = desktops_.OpenInputDesktop();
  if (!desktop) return;  // no rights: stay where we are
  std::string name = desktop->Name();
  // A desktop whose name cannot be read counts as a change every time.
  if (!name.empty() && name == current_name_) return;
  if (!desktop->AttachCurrentThread()) {
    log_.Write("SetThreadDesktop(" + text::Quote(name) + ") fehlgeschlagen");
    return;
  }
  current_ = std::move(desktop);  // closes the previous one
  current_name_ = name;
  log_.DesktopChanged(name);
  log_.Write("Desktop gewechselt zu " + text::Quote(name));
  if (on_switch_) on_switch_();
}

}  // namespace capture
