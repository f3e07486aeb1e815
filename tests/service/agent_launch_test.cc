// What the service hands a new agent, and the process-ID file's form.
#include "service/agent_launch.h"

#include <gtest/gtest.h>

#include "service/agent_pid_file.h"

namespace service {
namespace {

// An empty desktop name becomes "Default". The command line quotes the executable path, which here
// contains spaces, and appends -agent -secure -follow and -desk=. The startup desktop is the name
// prefixed with WinSta0\.
TEST(AgentLaunchTest, CommandLineAndDesktopFallBackToDefault) {
  const std::string desktop = AgentDesktopName("");
  EXPECT_EQ(desktop, "Default");
  EXPECT_EQ(AgentCommandLine("C:\\Program Files\\Velmora\\velmora.exe", desktop),
            "\"C:\\Program Files\\Velmora\\velmora.exe\" -agent -secure -follow -desk=Default");
  EXPECT_EQ(AgentStartupDesktop(desktop), "WinSta0\\Default");
  EXPECT_EQ(AgentDesktopName("Winlogon"), "Winlogon");
  EXPECT_EQ(AgentStartupDesktop("Winlogon"), "WinSta0\\Winlogon");
}

// The result is whatever follows the last separator of either kind, so a path ending in a
// separator gives an empty name.
TEST(AgentLaunchTest, ExecutableFileName) {
  EXPECT_EQ(ExecutableFileName("C:\\a b\\velmora.exe"), "velmora.exe");
  EXPECT_EQ(ExecutableFileName("C:/x/y/v.exe"), "v.exe");
  EXPECT_EQ(ExecutableFileName("v.exe"), "v.exe");
  EXPECT_EQ(ExecutableFileName("C:\\dir\\"), "");
}

// Decimal digits are read from the start up to the first non-digit. Leading space or a sign gives
// 0, and values above 4294967295 give 0 rather than wrapping, so 0 comes back both for "0" and for
// unusable content.
TEST(AgentPidFileTest, ParseTakesLeadingDigitsOnly) {
  const struct {
    const char* content;
    std::uint32_t pid;
  } cases[] = {
      {"1234", 1234},       {"1234\r\n", 1234},    {"1234\n", 1234},  {"abc", 0},
      {"", 0},              {"0", 0},              {"-5", 0},         {" 12", 0},
      {"12ab34", 12},       {"4294967295", 4294967295u},               {"4294967296", 0},
      {"99999999999999999999999", 0},              {"007", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseAgentPid(c.content), c.pid) << c.content;
}

// The round trip shows Format and Parse agree at the largest 32-bit value.
TEST(AgentPidFileTest, FormatIsPlainDigits) {
  EXPECT_EQ(FormatAgentPid(0), "0");
  EXPECT_EQ(FormatAgentPid(4321), "4321");
  EXPECT_EQ(ParseAgentPid(FormatAgentPid(4294967295u)), 4294967295u);
}

}  // namespace
}  // namespace service
