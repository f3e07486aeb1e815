#pragma once
// The service's agent supervision: keeps one agent running in the active
// console session. The policy (when to start, restart, replace and
// terminate, and what is logged) lives here; everything that touches Windows
// sits behind SupervisorHost (agent_supervisor_host_win.cc), so the policy is
// tested with a fake host and a fake clock.
//
// Runs on one thread (the service main function's); only the stop signal is
// shared with other threads.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "core/clock.h"
#include "service/stop_signal.h"

namespace service {

// WTSGetActiveConsoleSessionId's answer when no session is attached.
inline constexpr std::uint32_t kNoSession = 0xFFFFFFFF;
// The supervisor's poll.
inline constexpr core::Duration kSupervisePeriod = std::chrono::seconds(1);

// One started agent process; owns its handle and closes it when destroyed.
class AgentProcess {
 public:
  virtual ~AgentProcess() = default;
  virtual std::uint32_t Pid() const = 0;
  // True only while the process runs (its exit code is STILL_ACTIVE).
  virtual bool Alive() = 0;
  // Ends the process with exit code 1; failures are ignored.
  virtual void Terminate() = 0;
};

class SupervisorHost {
 public:
  virtual ~SupervisorHost() = default;
  // Start-up: end agents left from an earlier run (quit event, then the
  // process-ID file), then move to the window station "WinSta0".
  virtual void QuitAllAgents() = 0;
  virtual void KillStaleAgent() = 0;
  virtual void AttachWindowStation() = 0;

  virtual std::uint32_t ActiveConsoleSession() = 0;
  // Empty when the input desktop cannot be opened.
  virtual std::string CurrentInputDesktopName() = 0;
  // Starts one agent; the error text is what the failure line shows.
  virtual base::Result<std::unique_ptr<AgentProcess>> LaunchAgent(std::uint32_t session,
                                                                   const std::string& desktop) = 0;
  virtual void WriteAgentPid(std::uint32_t pid) = 0;
};

// Receives every finished log message (without time stamp).
using LogSink = std::function<void(const std::string& message)>;

// One supervisor's state across passes. `Pass` is one poll; `superviseAgent`
// runs the whole loop.
class AgentSupervisor {
 public:
  AgentSupervisor(SupervisorHost& host, LogSink log) : host_(host), log_(std::move(log)) {}
  ~AgentSupervisor() { TerminateCurrent(); }
  AgentSupervisor(const AgentSupervisor&) = delete;
  AgentSupervisor& operator=(const AgentSupervisor&) = delete;

  void Pass();
  // Ends the current agent (exit code 1) and forgets it.
  void TerminateCurrent();

  bool HasAgent() const { return current_ != nullptr; }
  std::uint32_t LastSession() const { return last_session_; }

 private:
  SupervisorHost& host_;
  LogSink log_;
  std::unique_ptr<AgentProcess> current_;
  std::uint32_t last_session_ = kNoSession;
};

// The service's supervisor: start-up steps, then one pass a second (the
// first a second after the loop begins) until `stop` is given; the current
// agent is terminated on every way out.
void superviseAgent(StopSignal& stop, SupervisorHost& host, core::Clock& clock, const LogSink& log);

}  // namespace service
