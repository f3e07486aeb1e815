/*
 * Checks that ScanMode takes the run mode from the first argument that exactly matches a mode word
 * written with one "-" or "/" prefix, and otherwise falls back to window mode. It also checks that
 * StartHidden reports a "-tray" or "/tray" anywhere in the list. Both functions read the same
 * argument list, and every case checks both of them.
 */
#include "modes/mode_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace modes {
namespace {

// One argument list, with the mode and hidden flag that ScanMode and StartHidden must report for
// it.
struct ScanCase {
  std::vector<std::string> args;
  Mode mode;
  bool hidden;
};

TEST(ModeScanTest, FirstExactModeWordDecides) {
  // The case {"-tray", "-service"} shows the tray flag is read apart from the mode: it reports
  // hidden even though the service mode wins.
  const std::vector<ScanCase> cases = {
      {{}, Mode::kWindow, false},
      {{"-agent"}, Mode::kAgent, false},
      {{"/agent"}, Mode::kAgent, false},
      {{"-service"}, Mode::kService, false},
      {{"/service"}, Mode::kService, false},
      {{"-install-service"}, Mode::kInstall, false},
      {{"/install-service"}, Mode::kInstall, false},
      {{"-uninstall-service"}, Mode::kUninstall, false},
      {{"/uninstall-service"}, Mode::kUninstall, false},
      // Letter case, doubled or missing prefixes, and other characters are not mode words.
      {{"-Agent"}, Mode::kWindow, false},
      {{"-AGENT"}, Mode::kWindow, false},
      {{"--agent"}, Mode::kWindow, false},
      {{"//agent"}, Mode::kWindow, false},
      {{"agent"}, Mode::kWindow, false},
      {{"\\agent"}, Mode::kWindow, false},
      {{"-agent "}, Mode::kWindow, false},
      {{"-agent=1"}, Mode::kWindow, false},
      {{"-"}, Mode::kWindow, false},
      {{""}, Mode::kWindow, false},
      {{"-install"}, Mode::kWindow, false},
      // The first mode word wins, wherever it stands; others are ignored.
      {{"-tray", "-service"}, Mode::kService, true},
      {{"-service", "-agent"}, Mode::kService, false},
      {{"x", "/uninstall-service", "-install-service"}, Mode::kUninstall, false},
      {{"-agent", "-secure", "-follow", "-desk=Winlogon"}, Mode::kAgent, false},
      // "-tray" starts the window hidden; its other spellings do not.
      {{"-tray"}, Mode::kWindow, true},
      {{"/tray"}, Mode::kWindow, true},
      {{"x", "-tray"}, Mode::kWindow, true},
      {{"-Tray"}, Mode::kWindow, false},
      {{"--tray"}, Mode::kWindow, false},
  };
  // Joining the arguments in brackets names the failing case and tells an empty argument ("[]")
  // apart from no arguments at all.
  for (const ScanCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(ScanMode(c.args), c.mode) << shown;
    EXPECT_EQ(StartHidden(c.args), c.hidden) << shown;
  }
}

}  // namespace
}  // namespace modes
