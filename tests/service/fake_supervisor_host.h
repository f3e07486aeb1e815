/*
 * A SupervisorHost whose launches create FakeAgentState records instead of processes. One mutex,
 * mu_, guards the host's fields and every agent state, and FakeAgent locks it through its
 * friendship. LaunchAgent logs each call, then either takes the oldest queued failure text or
 * creates a new state. That state is shared between the host's list and the returned FakeAgent, so
 * the test can end, inspect or see the release of an agent after the supervisor holds it.
 */
#pragma once
// A supervisor host that starts no process: sessions, desktop names and
// launch results are set by the test, and every call is recorded.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/agent_supervisor.h"

namespace servicetest {

// This is shared by the host and one FakeAgent, so it outlives the agent object. closed turns true
// when that FakeAgent is destroyed.
struct FakeAgentState {
  std::uint32_t pid = 0;
  std::uint32_t session = 0;
  std::string desktop;
  bool alive = true;
  int exit_code = -1;  // -1 while running; 1 once terminated by the supervisor
  bool closed = false;
};

class FakeSupervisorHost final : public service::SupervisorHost {
 public:
  void QuitAllAgents() override { Record("quitAllAgents"); }
  void KillStaleAgent() override { Record("killStaleAgent"); }
  void AttachWindowStation() override { Record("attachWindowStation"); }
  std::uint32_t ActiveConsoleSession() override {
    std::lock_guard lock(mu_);
    return session_;
  }
  std::string CurrentInputDesktopName() override {
    std::lock_guard lock(mu_);
    return desktop_;
  }
  base::Result<std::unique_ptr<service::AgentProcess>> LaunchAgent(std::uint32_t session,
                                                                   const std::string& desktop) override;
  void WriteAgentPid(std::uint32_t pid) override {
    std::lock_guard lock(mu_);
    pid_file_ = pid;
  }

  void SetSession(std::uint32_t session) {
    std::lock_guard lock(mu_);
    session_ = session;
  }
  void SetDesktop(std::string desktop) {
    std::lock_guard lock(mu_);
    desktop_ = std::move(desktop);
  }
  // The next launches fail with these texts, one each.
  void FailNextLaunch(std::string error) {
    std::lock_guard lock(mu_);
    failures_.push_back(std::move(error));
  }
  // The agent process ends by itself.
  void EndAgent(std::size_t index) {
    std::lock_guard lock(mu_);
    // at() throws std::out_of_range for an index with no launched agent. The exit code of 0 marks
    // an agent that ended on its own, unlike the 1 that Terminate sets.
    agents_.at(index)->alive = false;
    agents_.at(index)->exit_code = 0;
  }
  // The states are copied under the lock, so the caller gets a consistent snapshot that later
  // calls cannot change.
  std::vector<FakeAgentState> Agents() {
    std::lock_guard lock(mu_);
    std::vector<FakeAgentState> out;
    for (const auto& a : agents_) out.push_back(*a);
    return out;
  }
  std::uint32_t PidFile() {
    std::lock_guard lock(mu_);
    return pid_file_;
  }
  std::vector<std::string> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  friend class FakeAgent;
  void Record(std::string call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
  }

  std::mutex mu_;
  std::uint32_t session_ = 1;
  std::string desktop_ = "Default";
  std::deque<std::string> failures_;
  std::vector<std::shared_ptr<FakeAgentState>> agents_;
  // Pids are handed out in launch order: the first success gets 1000 and the next 1001. A failed
  // launch takes none.
  std::uint32_t next_pid_ = 1000;
  // This stays 0 until WriteAgentPid is called.
  std::uint32_t pid_file_ = 0;
  std::vector<std::string> calls_;
};

class FakeAgent final : public service::AgentProcess {
 public:
  // The host is held by reference, so it must outlive every agent it launched.
  FakeAgent(FakeSupervisorHost& host, std::shared_ptr<FakeAgentState> state) : host_(host), state_(std::move(state)) {}
  ~FakeAgent() override {
    std::lock_guard lock(host_.mu_);
    state_->closed = true;
  }
  // There is no lock here because pid is set before the FakeAgent exists and is never changed.
  std::uint32_t Pid() const override { return state_->pid; }
  bool Alive() override {
    std::lock_guard lock(host_.mu_);
    return state_->alive;
  }
  void Terminate() override {
    std::lock_guard lock(host_.mu_);
    // Only a live agent gets code 1. Terminating one that EndAgent already ended keeps its 0.
    if (state_->alive) state_->exit_code = 1;
    state_->alive = false;
  }

 private:
  FakeSupervisorHost& host_;
  std::shared_ptr<FakeAgentState> state_;
};

inline base::Result<std::unique_ptr<service::AgentProcess>> FakeSupervisorHost::LaunchAgent(
    std::uint32_t session, const std::string& desktop) {
  std::lock_guard lock(mu_);
  // The call is recorded before the failure check, so a failed launch still appears as, for
  // example, "launch 1 Default".
  calls_.push_back("launch " + std::to_string(session) + " " + desktop);
  if (!failures_.empty()) {
    std::string error = std::move(failures_.front());
    failures_.pop_front();
    return base::Error(std::move(error));
  }
  auto state = std::make_shared<FakeAgentState>();
  state->pid = next_pid_++;
  state->session = session;
  state->desktop = desktop;
  agents_.push_back(state);
  return std::unique_ptr<service::AgentProcess>(std::make_unique<FakeAgent>(*this, state));
}

}  // namespace servicetest
