#pragma once
// Window mode: the main window or the setup form, the notification icon and
// the message loop. Returns when the window is gone.

#include <string>
#include <vector>

namespace ui {

// `args` are the arguments after the program's own name (UTF-8).
void RunWindowMode(const std::vector<std::string>& args);

// MessageBoxW titled "Velmora", owned by the main window (by no window
// before it exists); returns the pressed button's ID.
int msgBox(const std::string& text, unsigned flags);

// The activation context of shell32's manifest 124 (common controls 6) for
// the whole process, then InitCommonControlsEx. Window mode only.
void enableVisualStyles();

}  // namespace ui
