#pragma once
// The Windows mechanism behind the agent supervisor: tokens, process
// creation in another session, the process-ID file. Every function is
// callable from any thread; none throws. Handles are owned by the returned
// objects.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "base/error.h"
#include "service/agent_supervisor.h"
#include "win/scoped_handle.h"

namespace service {

// The primary token of the session's winlogon.exe, moved to that session;
// empty when there is none.
win::ScopedKernelHandle systemTokenInSession(DWORD session);
// The signed-in user's token of the session (WTSQueryUserToken), or empty.
win::ScopedKernelHandle userToken(DWORD session);
// The first "winlogon.exe" (compared with case) in the session, or 0.
DWORD winlogonPID(DWORD session);
// The input desktop's name on the process's window station, or empty text.
std::string currentInputDesktopName();
bool processAlive(HANDLE process);
// Whether a process with that ID runs the executable file `exe_name`.
bool pidIsProcess(DWORD pid, const std::wstring& exe_name);

// Writes "agent.pid" into `dir`: a fresh "agent.pid.tmp" (private
// descriptor) renamed onto it; errors ignored.
void writeAgentPid(const std::filesystem::path& dir, std::uint32_t pid);
// Terminates (exit code 1) the agent named in "agent.pid" of `dir` if,
// checked on the process handle that then ends it, it runs `image` (the
// service's executable) as SYSTEM or as this process's own account (see
// MayEndStaleAgent). `log` gets the message if one was ended.
void killStaleAgent(const std::filesystem::path& dir, const std::filesystem::path& image, const LogSink& log);
void killStaleAgent(const std::filesystem::path& image);

// Starts an agent in `session` on `desktop`. With only the user's token,
// that user is first given access to the files the agent needs.
base::Result<std::unique_ptr<AgentProcess>> launchAgent(DWORD session, const std::string& desktop,
                                                        const LogSink& log);

// The Windows host of the supervisor, logging to the service log.
class WinSupervisorHost final : public SupervisorHost {
 public:
  explicit WinSupervisorHost(LogSink log) : log_(std::move(log)) {}
  void QuitAllAgents() override;
  void KillStaleAgent() override;
  void AttachWindowStation() override;
  std::uint32_t ActiveConsoleSession() override;
  std::string CurrentInputDesktopName() override;
  base::Result<std::unique_ptr<AgentProcess>> LaunchAgent(std::uint32_t session, const std::string& desktop) override;
  void WriteAgentPid(std::uint32_t pid) override;

 private:
  LogSink log_;
  HWINSTA station_ = nullptr;  // kept open for the life of the process
};

}  // namespace service
