#pragma once
// The command line's mode words. Each is compared exactly, with letter case,
// against whole arguments; "-x" and "/x" are the same word. The first mode
// word found decides; anything else runs the window.

#include <span>
#include <string>

namespace modes {

enum class Mode { kWindow, kAgent, kService, kInstall, kUninstall };

// `args` are the arguments after the program's own name.
Mode ScanMode(std::span<const std::string> args);
// True when "-tray" or "/tray" is among the arguments (window mode only).
bool StartHidden(std::span<const std::string> args);

}  // namespace modes
