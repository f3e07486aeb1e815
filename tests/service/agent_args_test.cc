/*
 * Checks how AgentProcessMode turns a word list into flags and a start desktop. Only exact
 * lowercase words with a single dash count, and their order does not matter. A later -desk=
 * overrides an earlier one. The value keeps everything after the first equals sign, and an empty
 * value leaves the desktop empty. In every case checked, agent is set whether or not -agent
 * appears.
 */
#include "service/agent_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace service {
namespace {

TEST(AgentArgsTest, WordsSetTheFlagsAndTheStartDesktop) {
  const std::vector<std::string> args = {"-agent", "-secure", "-follow", "-desk=Winlogon"};
  const core::ProcessMode mode = AgentProcessMode(args);
  EXPECT_TRUE(mode.agent);
  EXPECT_TRUE(mode.secure);
  EXPECT_TRUE(mode.follow);
  EXPECT_FALSE(mode.service);
  EXPECT_EQ(mode.startDesktop, "Winlogon");
}

TEST(AgentArgsTest, OnlyExactWordsCountAndAnEmptyDeskNamesNothing) {
  struct Case {
    std::vector<std::string> args;
    bool secure;
    bool follow;
    std::string desk;
  };
  const std::vector<Case> cases = {
      {{"-agent"}, false, false, ""},
      {{"-agent", "-desk="}, false, false, ""},
      {{"/secure", "/follow", "/desk=Default"}, false, false, ""},
      {{"-Secure", "--follow", "-desk", "-Desk=Default"}, false, false, ""},
      {{"-desk=Default", "-desk=Winlogon"}, false, false, "Winlogon"},
      {{"-desk=Name with spaces=and more"}, false, false, "Name with spaces=and more"},
      {{"-follow", "-agent"}, false, true, ""},
  };
  for (const Case& c : cases) {
    const core::ProcessMode mode = AgentProcessMode(c.args);
    EXPECT_TRUE(mode.agent);
    EXPECT_EQ(mode.secure, c.secure) << c.args[0];
    EXPECT_EQ(mode.follow, c.follow) << c.args[0];
    EXPECT_EQ(mode.startDesktop, c.desk) << c.args[0];
  }
}

}  // namespace
}  // namespace service
