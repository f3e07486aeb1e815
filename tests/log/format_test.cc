/*
 * Checks logging::Format, a printf-like formatter over a list of Arg values. It covers the %v, %s,
 * %q, %d and %% verbs on bools, strings, integers up to the int64 and uint32 limits, and
 * base::Error values. Arguments that don't fit are shown as "%!" markers in place rather than
 * dropped.
 */
#include "log/format.h"

#include <gtest/gtest.h>

#include <vector>

namespace logging {
namespace {

// Defaulting args lets cases with no arguments call F with only a format.
std::string F(std::string_view format, std::vector<Arg> args = {}) { return Format(format, args); }

TEST(FormatTest, VerbsFillArgumentsOfEachKind) {
  struct Case {
    std::string_view format;
    std::vector<Arg> args;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"Dienst gestartet", {}, "Dienst gestartet"},
      {"Agent gestartet (secure=%v, Desktop=%q)", {true, "Winlogon"}, "Agent gestartet (secure=true, Desktop=\"Winlogon\")"},
      {"Agent: Verbindung=%v als ID %s %s", {false, "123 456", ""}, "Agent: Verbindung=false als ID 123 456 "},
      {"Bild ok (GDI) %dx%d auf Desktop %q", {1920, 1080, "Default"}, "Bild ok (GDI) 1920x1080 auf Desktop \"Default\""},
      {"Sitzungswechsel %d->%d", {1, std::uint32_t{4294967295u}}, "Sitzungswechsel 1->4294967295"},
      {"%d %v", {std::int64_t{-9223372036854775807 - 1}, -5}, "-9223372036854775808 -5"},
      {"icacls fehlgeschlagen: %v (%s)", {base::Error("exit status 5"), "out\r\nput"}, "icacls fehlgeschlagen: exit status 5 (out\\x0d\\x0aput)"},
      {"%q", {base::Error("a\"b")}, "\"a\\\"b\""},
      {"100%% sicher", {}, "100% sicher"},
  };
  // Each failure is reported together with its format string.
  for (const Case& c : cases) EXPECT_EQ(F(c.format, c.args), c.expected) << c.format;
}

TEST(FormatTest, MisfitsAreMarkedNotDropped) {
  struct Case {
    std::string_view format;
    std::vector<Arg> args;
    std::string_view expected;
  };
  // These cases expect markers for a type mismatch, a missing argument, extra arguments, a
  // trailing % and an unknown verb. They also expect %q on an integer to quote it as a character.
  const std::vector<Case> cases = {
      {"%d", {"abc"}, "%!d(string=abc)"},
      {"%s", {42}, "%!s(int=42)"},
      {"%d", {true}, "%!d(bool=true)"},
      {"%s and %d", {"one"}, "one and %!d(MISSING)"},
      {"%s", {"a", 2, false}, "a%!(EXTRA int=2, bool=false)"},
      {"end %", {}, "end %!(NOVERB)"},
      {"%x", {"a"}, "%!x(string=a)"},
      {"%v", {base::Error()}, "<nil>"},
      {"%q", {65}, "'A'"},
  };
  for (const Case& c : cases) EXPECT_EQ(F(c.format, c.args), c.expected) << c.format;
}

}  // namespace
}  // namespace logging
