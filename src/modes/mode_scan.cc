/*
 * Matches command-line arguments against fixed mode words. ScanMode returns at the first argument
 * that names any mode, so the earliest mode word wins. StartHidden looks for the tray word on its
 * own.
 */
#include "modes/mode_scan.h"

#include <string_view>

namespace modes {
namespace {

// "-word" or "/word", nothing else.
bool IsWord(std::string_view arg, std::string_view word) {
  // The size check runs first, so arg[0] exists even for an empty argument; "-agents" fails on its
  // size.
  return arg.size() == word.size() + 1 && (arg[0] == '-' || arg[0] == '/') && arg.substr(1) == word;
}

}  // namespace

Mode ScanMode(std::span<const std::string> args) {
  for (const std::string& arg : args) {
    if (IsWord(arg, "agent")) return Mode::kAgent;
    if (IsWord(arg, "service")) return Mode::kService;
    if (IsWord(arg, "install-service")) return Mode::kInstall;
    if (IsWord(arg, "uninstall-service")) return Mode::kUninstall;
  }
  // With no mode word, an empty list included, the program runs as the window.
  return Mode::kWindow;
}

bool StartHidden(std::span<const std::string> args) {
  for (const std::string& arg : args) {
    if (IsWord(arg, "tray")) return true;
  }
  return false;
}

}  // namespace modes
