/*
 * Checks that core::Logf does nothing without a hook and otherwise passes the format and its
 * arguments to the hook set by SetLogf.
 */
#include "core/log_hook.h"

#include <gtest/gtest.h>

#include <string>

#include "log/format.h"

namespace core {
namespace {

TEST(LogHookTest, UnsetHookDropsLinesAndSetHookGetsFormatAndArguments) {
  Logf("stream: Sitzung %s gestartet", "s1");  // no hook: nothing happens

  std::string seen;
  SetLogf([&](std::string_view format, std::span<const logging::Arg> args) { seen = logging::Format(format, args); });
  Logf("stream: Sitzung %s beendet (%s)", std::string("s1"), "Ende");
  EXPECT_EQ(seen, "stream: Sitzung s1 beendet (Ende)");
  Logf("ohne Argumente");
  EXPECT_EQ(seen, "ohne Argumente");
  // Clearing the hook keeps later Logf calls from writing into seen after this test has returned.
  SetLogf(nullptr);
}

}  // namespace
}  // namespace core
