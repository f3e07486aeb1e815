// The supervisor's policy against a fake host: when it starts, restarts,
// replaces and terminates agents, and what it logs.
#include "service/agent_supervisor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/fake_clock.h"
#include "service/fake_supervisor_host.h"

namespace service {
namespace {

using servicetest::FakeSupervisorHost;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Expected log line when an agent that was running has ended and is started again; it comes before
// the new start line.
constexpr char kRestartLine[] = "Helfer hat sich beendet \xE2\x80\x93 Neustart";

// Member order matters: host and lines are built before the supervisor, which is given the host
// and a callback appending to lines.
struct Fixture {
  FakeSupervisorHost host;
  std::vector<std::string> lines;
  AgentSupervisor supervisor{host, [this](const std::string& line) { lines.push_back(line); }};
};

// With nothing running, one pass launches in the fake's session 1 on "Default", and the pid file
// names the new agent.
TEST(AgentSupervisorTest, FirstPassStartsAnAgentAndWritesItsPid) {
  Fixture f;
  f.supervisor.Pass();
  ASSERT_EQ(f.host.Agents().size(), 1u);
  EXPECT_EQ(f.host.PidFile(), f.host.Agents()[0].pid);
  EXPECT_EQ(f.supervisor.LastSession(), 1u);
  EXPECT_THAT(f.lines,
              ElementsAre("Agent gestartet in Sitzung 1 auf Desktop \"Default\" (folgt dem Desktop selbst)"));
}

// A desktop change alone triggers no relaunch, since the started agent follows the desktop itself;
// only the first start is logged.
TEST(AgentSupervisorTest, LiveAgentInTheSameSessionIsLeftAlone) {
  Fixture f;
  f.supervisor.Pass();
  f.host.SetDesktop("Winlogon");  // the agent follows the desktop itself
  f.supervisor.Pass();
  f.supervisor.Pass();
  EXPECT_EQ(f.host.Agents().size(), 1u);
  EXPECT_EQ(f.lines.size(), 1u);
}

// An agent that exited by itself keeps its own exit code 0 when closed. Its replacement starts on
// the desktop current at the pass, and its pid goes into the file.
TEST(AgentSupervisorTest, EndedAgentIsRestartedInTheActiveSession) {
  Fixture f;
  f.supervisor.Pass();
  f.host.EndAgent(0);
  f.host.SetDesktop("Winlogon");
  f.supervisor.Pass();
  const auto agents = f.host.Agents();
  ASSERT_EQ(agents.size(), 2u);
  EXPECT_EQ(agents[0].exit_code, 0);  // its own exit, not overwritten
  EXPECT_TRUE(agents[0].closed);
  EXPECT_TRUE(agents[1].alive);
  EXPECT_EQ(agents[1].desktop, "Winlogon");
  EXPECT_EQ(f.host.PidFile(), agents[1].pid);
  EXPECT_THAT(f.lines,
              ElementsAre(::testing::_, kRestartLine,
                          "Agent gestartet in Sitzung 1 auf Desktop \"Winlogon\" (folgt dem Desktop selbst)"));
}

// A new console session makes the pass end the running agent with exit code 1, log the switch and
// start a new agent in session 2.
TEST(AgentSupervisorTest, ConsoleSessionChangeReplacesTheAgent) {
  Fixture f;
  f.supervisor.Pass();
  f.host.SetSession(2);
  f.supervisor.Pass();
  const auto agents = f.host.Agents();
  ASSERT_EQ(agents.size(), 2u);
  EXPECT_EQ(agents[0].exit_code, 1);
  EXPECT_TRUE(agents[0].closed);
  EXPECT_EQ(agents[1].session, 2u);
  EXPECT_EQ(f.supervisor.LastSession(), 2u);
  EXPECT_THAT(f.lines, ElementsAre(::testing::_, "Sitzungswechsel 1->2",
                                   "Agent gestartet in Sitzung 2 auf Desktop \"Default\" (folgt dem Desktop selbst)"));
}

// While the host reports kNoSession, passes do nothing, not even restart an ended agent; the
// restart comes with the first pass after a session returns.
TEST(AgentSupervisorTest, NoConsoleSessionSkipsThePassEvenForAnEndedAgent) {
  Fixture f;
  f.supervisor.Pass();
  f.host.EndAgent(0);
  f.host.SetSession(kNoSession);
  f.supervisor.Pass();
  f.supervisor.Pass();
  EXPECT_EQ(f.host.Agents().size(), 1u);
  EXPECT_EQ(f.lines.size(), 1u);
  f.host.SetSession(1);
  f.supervisor.Pass();
  EXPECT_EQ(f.host.Agents().size(), 2u);
  EXPECT_EQ(f.lines[1], kRestartLine);
}

// Each of the two queued failures is logged with session and desktop, leaving no agent and
// LastSession at kNoSession; the third pass succeeds. The empty desktop shows up as Default in the
// launch calls and the log.
TEST(AgentSupervisorTest, FailedLaunchIsLoggedAndRetriedEveryPass) {
  Fixture f;
  f.host.SetDesktop("");
  f.host.FailNextLaunch("kein Zugriffstoken f\xC3\xBCr die Sitzung");
  f.host.FailNextLaunch("CreateProcessAsUser: Zugriff verweigert");
  f.supervisor.Pass();
  EXPECT_FALSE(f.supervisor.HasAgent());
  EXPECT_EQ(f.supervisor.LastSession(), kNoSession);
  f.supervisor.Pass();
  f.supervisor.Pass();
  EXPECT_THAT(f.host.Calls(), ElementsAre("launch 1 Default", "launch 1 Default", "launch 1 Default"));
  EXPECT_THAT(f.lines,
              ElementsAre("Agent-Start fehlgeschlagen (Sitzung 1, Desktop \"Default\"): kein Zugriffstoken f\xC3\xBCr "
                          "die Sitzung",
                          "Agent-Start fehlgeschlagen (Sitzung 1, Desktop \"Default\"): CreateProcessAsUser: Zugriff "
                          "verweigert",
                          "Agent gestartet in Sitzung 1 auf Desktop \"Default\" (folgt dem Desktop selbst)"));
  EXPECT_EQ(f.host.PidFile(), f.host.Agents()[0].pid);
}

// The old agent is already ended with code 1 when the replacement fails, yet the pid file still
// names it. With no agent left, the next pass logs a plain start.
TEST(AgentSupervisorTest, FailedReplacementLeavesNoAgentAndKeepsTheOldPid) {
  Fixture f;
  f.supervisor.Pass();
  const std::uint32_t first_pid = f.host.PidFile();
  f.host.SetSession(3);
  f.host.FailNextLaunch("boom");
  f.supervisor.Pass();
  EXPECT_FALSE(f.supervisor.HasAgent());
  EXPECT_EQ(f.host.Agents()[0].exit_code, 1);
  EXPECT_EQ(f.host.PidFile(), first_pid);
  // The next pass is a first start again: no restart or switch line.
  f.supervisor.Pass();
  EXPECT_THAT(f.lines, ElementsAre(::testing::_, ::testing::HasSubstr("Sitzungswechsel 1->3"),
                                   ::testing::HasSubstr("fehlgeschlagen (Sitzung 3"),
                                   ::testing::HasSubstr("Agent gestartet in Sitzung 3")));
}

// Quotes inside the desktop name are escaped with a backslash in the log line.
TEST(AgentSupervisorTest, DesktopNameIsQuotedInTheLog) {
  Fixture f;
  f.host.SetDesktop("Ein \"Desk\"");
  f.supervisor.Pass();
  EXPECT_THAT(f.lines, ElementsAre("Agent gestartet in Sitzung 1 auf Desktop \"Ein \\\"Desk\\\"\" (folgt dem Desktop "
                                   "selbst)"));
}

// The whole loop on a fake clock: start-up order, one pass per second, and
// the agent terminated with exit code 1 when the stop signal comes.
TEST(SuperviseAgentTest, RunsStartUpThenPassesUntilStopped) {
  FakeSupervisorHost host;
  coretest::FakeClock clock;
  StopSignal stop;
  std::vector<std::string> lines;
  std::mutex lines_mu;
  std::atomic<bool> done{false};
  // superviseAgent blocks until stopped, so it runs on its own thread, and done marks its return.
  std::thread runner([&] {
    superviseAgent(stop, host, clock, [&](const std::string& line) {
      std::lock_guard lock(lines_mu);
      lines.push_back(line);
    });
    done = true;
  });
  // Polls for about five seconds in 1 ms steps and returns the last check, so a timeout fails the
  // assertion instead of hanging.
  auto wait_for = [](auto predicate) {
    for (int i = 0; i < 5000 && !predicate(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return predicate();
  };
  // The first pass comes one second after the loop begins, not before.
  ASSERT_TRUE(wait_for([&] { return clock.Waiting() == 1; }));
  // The three start-up calls are made before the first wait, in this order.
  EXPECT_THAT(host.Calls(), ElementsAre("quitAllAgents", "killStaleAgent", "attachWindowStation"));
  clock.Advance(std::chrono::milliseconds(999));
  // The short real sleep gives a premature pass time to show up before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(host.Agents().empty());
  clock.Advance(std::chrono::milliseconds(1));
  // Waiting() back at 1 means the pass has finished and the loop sits in its next wait.
  ASSERT_TRUE(wait_for([&] { return host.Agents().size() == 1u && clock.Waiting() == 1; }));

  host.EndAgent(0);
  // One more second brings the pass that restarts the ended agent.
  clock.Advance(std::chrono::seconds(1));
  ASSERT_TRUE(wait_for([&] { return host.Agents().size() == 2u && clock.Waiting() == 1; }));
  const std::uint32_t pid = host.PidFile();

  // Giving the signal wakes the wait, and the running agent is terminated with exit code 1.
  stop.Give();
  ASSERT_TRUE(wait_for([&] { return done.load(); }));
  runner.join();
  const auto agents = host.Agents();
  EXPECT_EQ(agents[1].exit_code, 1);
  EXPECT_TRUE(agents[1].closed);
  EXPECT_EQ(host.PidFile(), pid);  // agent.pid keeps its ID
  std::lock_guard lock(lines_mu);
  EXPECT_THAT(lines, ElementsAre(::testing::HasSubstr("Agent gestartet"), kRestartLine,
                                 ::testing::HasSubstr("Agent gestartet")));
}

TEST(SuperviseAgentTest, StopBeforeTheFirstPassStartsNothing) {
  FakeSupervisorHost host;
  coretest::FakeClock clock;
  StopSignal stop;
  stop.Give();
  // With the signal already given, the start-up calls still run but no pass does; a null log
  // callback is accepted.
  superviseAgent(stop, host, clock, nullptr);
  EXPECT_TRUE(host.Agents().empty());
  EXPECT_THAT(host.Calls(), ElementsAre("quitAllAgents", "killStaleAgent", "attachWindowStation"));
}

// Give returns true only the first time. It wakes a waiter despite an hour's timeout and requests
// stop on a token taken earlier. Afterwards WaitFor returns true at once, even for a zero wait.
TEST(StopSignalTest, GivenOnceStaysGivenAndWakesWaiters) {
  StopSignal stop;
  EXPECT_FALSE(stop.Given());
  std::stop_token token = stop.Token();
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    woke = stop.WaitFor(core::SystemClock(), std::chrono::hours(1));
  });
  EXPECT_TRUE(stop.Give());
  EXPECT_FALSE(stop.Give());
  waiter.join();
  EXPECT_TRUE(woke);
  EXPECT_TRUE(token.stop_requested());
  EXPECT_TRUE(stop.WaitFor(core::SystemClock(), std::chrono::seconds(0)));
}

}  // namespace
}  // namespace service
