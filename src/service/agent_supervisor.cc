#include "service/agent_supervisor.h"

#include <array>

#include "log/format.h"
#include "service/agent_launch.h"

namespace service {
namespace {

template <typename... Args>
void Emit(const LogSink& log, std::string_view format, const Args&... args) {
  if (!log) return;
  const std::array<logging::Arg, sizeof...(Args)> list{logging::Arg(args)...};
  log(logging::Format(format, list));
}

}  // namespace

void AgentSupervisor::TerminateCurrent() {
  if (!current_) return;
  current_->Terminate();
  current_.reset();
}

void AgentSupervisor::Pass() {
  const std::uint32_t session = host_.ActiveConsoleSession();
  // During a session switch there is no console session: leave the agent be.
  if (session == kNoSession) return;

  const bool alive = current_ && current_->Alive();
  if (alive && session == last_session_) return;

  if (current_) {
    if (alive) {
      Emit(log_, "Sitzungswechsel %d->%d", last_session_, session);
    } else {
      Emit(log_, "Helfer hat sich beendet \xE2\x80\x93 Neustart");
    }
  }

  const std::string desktop = AgentDesktopName(host_.CurrentInputDesktopName());
  TerminateCurrent();

  base::Result<std::unique_ptr<AgentProcess>> launched = host_.LaunchAgent(session, desktop);
  if (!launched.ok()) {
    Emit(log_, "Agent-Start fehlgeschlagen (Sitzung %d, Desktop %q): %s", session, desktop,
         launched.error().message());
    return;
  }
  current_ = std::move(launched).value();
  host_.WriteAgentPid(current_->Pid());
  Emit(log_, "Agent gestartet in Sitzung %d auf Desktop %q (folgt dem Desktop selbst)", session, desktop);
  last_session_ = session;
}

void superviseAgent(StopSignal& stop, SupervisorHost& host, core::Clock& clock, const LogSink& log) {
  host.QuitAllAgents();
  host.KillStaleAgent();
  host.AttachWindowStation();
  // The destructor terminates the current agent on every way out.
  AgentSupervisor supervisor(host, log);
  while (!stop.WaitFor(clock, kSupervisePeriod)) supervisor.Pass();
}

}  // namespace service
