/*
 * Runs the agent from a Windows service. It takes a SYSTEM token from a session's winlogon.exe, or
 * else the signed-in user's token, starts the agent with CreateProcessAsUserW, records the agent's
 * PID, and ends a stale agent named in the PID file. launchAgent returns a WinAgentProcess that
 * owns the process handle. When the user's token was used, that user was granted file access, and
 * destroying the object ends the agent and revokes the grant. WinSupervisorHost forwards each
 * SupervisorHost call to these functions, passing the machine data directory and its log sink.
 */
#include "service/agent_supervisor_win.h"

#include <tlhelp32.h>
#include <wtsapi32.h>

#include <cwchar>
#include <vector>

#include "base/system_library_win.h"
#include "base/system_message_win.h"
#include "base/token_sid_win.h"
#include "base/wide_text_win.h"
#include "config/dirs.h"
#include "config/file_io.h"
#include "config/machine_access.h"
#include "config/security_win.h"
#include "log/format.h"
#include "log/logf.h"
#include "service/agent_launch.h"
#include "service/agent_pid_file.h"
#include "win/desktop_win.h"
#include "win/named_events_win.h"

namespace service {
namespace {

// Rights asked for on winlogon's token in systemTokenInSession; TOKEN_DUPLICATE is what lets
// DuplicateTokenEx make the primary copy from it.
constexpr DWORD kTokenRightsForAgent =
    TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID;

// Calls `match` for each process of a fresh snapshot until it returns true.
template <typename Fn>
bool AnyProcess(Fn match) {
  // A failed snapshot counts as no match, so winlogonPID yields 0 and pidIsProcess yields false.
  win::ScopedKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL ok = ::Process32FirstW(snapshot.get(), &entry); ok; ok = ::Process32NextW(snapshot.get(), &entry)) {
    // The name is bounded by the array size, so a name without a terminator cannot be read past
    // szExeFile.
    const std::wstring_view name(entry.szExeFile, ::wcsnlen(entry.szExeFile, std::size(entry.szExeFile)));
    if (match(entry.th32ProcessID, name)) return true;
  }
  return false;
}

// An agent handed to the supervisor, holding its process handle and whether its user was granted
// file access.
class WinAgentProcess final : public AgentProcess {
 public:
  WinAgentProcess(win::ScopedKernelHandle process, DWORD pid, bool granted)
      : process_(std::move(process)), pid_(pid), granted_(granted) {}
  // An agent that ran as a user leaves that user no rights behind: the
  // supervisor forgets an agent only after it has ended or been ended.
  ~WinAgentProcess() override {
    // An agent started with the SYSTEM token is left running here; only a granted one is ended,
    // waited on for at most 5 seconds, and then its user's access is revoked.
    if (!granted_) return;
    ::TerminateProcess(process_.get(), 1);
    ::WaitForSingleObject(process_.get(), 5000);
    (void)config::RevokeAgentUser(config::programDataDir());
  }
  std::uint32_t Pid() const override { return pid_; }
  bool Alive() override { return processAlive(process_.get()); }
  void Terminate() override { ::TerminateProcess(process_.get(), 1); }

 private:
  win::ScopedKernelHandle process_;
  DWORD pid_;
  bool granted_;
};

}  // namespace

DWORD winlogonPID(DWORD session) {
  DWORD found = 0;
  AnyProcess([&](DWORD pid, std::wstring_view name) {
    DWORD in_session = 0;
    // A process whose session cannot be read is skipped and the search goes on; "WINLOGON.EXE"
    // would not match, since the comparison is case-sensitive.
    if (name != L"winlogon.exe" || !::ProcessIdToSessionId(pid, &in_session) || in_session != session) return false;
    found = pid;
    return true;
  });
  return found;
}

bool pidIsProcess(DWORD pid, const std::wstring& exe_name) {
  return AnyProcess([&](DWORD id, std::wstring_view name) { return id == pid && name == exe_name; });
}

win::ScopedKernelHandle systemTokenInSession(DWORD session) {
  const DWORD pid = winlogonPID(session);
  if (pid == 0) return {};
  const win::ScopedKernelHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid));
  if (!process) return {};
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process.get(), kTokenRightsForAgent, &raw)) return {};
  const win::ScopedKernelHandle token(raw);
  HANDLE copy = nullptr;
  // CreateProcessAsUserW needs a primary token, so winlogon's token is copied as one with full
  // access.
  if (!::DuplicateTokenEx(token.get(), TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary, &copy)) {
    return {};
  }
  win::ScopedKernelHandle primary(copy);
  DWORD id = session;
  ::SetTokenInformation(primary.get(), TokenSessionId, &id, sizeof id);
  return primary;
}

win::ScopedKernelHandle userToken(DWORD session) {
  // wtsapi32 is no KnownDLL: bound from System32 at run time.
  static const auto query =
      base::SystemFunction<decltype(&::WTSQueryUserToken)>(L"wtsapi32.dll", "WTSQueryUserToken");
  // Stays null when wtsapi32 or its export could not be bound; the lookup happens once per
  // process, in the static's initialiser.
  if (query == nullptr) return {};
  HANDLE token = nullptr;
  if (!query(session, &token)) return {};
  return win::ScopedKernelHandle(token);
}

std::string currentInputDesktopName() {
  HDESK desktop = ::OpenInputDesktop(0, FALSE, GENERIC_READ);
  if (desktop == nullptr) return {};
  std::string name = win::DesktopName(desktop);
  ::CloseDesktop(desktop);
  return name;
}

bool processAlive(HANDLE process) {
  DWORD code = 0;
  // A failed query also yields false, so an unusable handle reads as a dead process.
  return ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
}

void writeAgentPid(const std::filesystem::path& dir, std::uint32_t pid) {
  // Users cannot add entries to the directory; a stale temporary file of
  // ours is replaced, never written through, and "agent.pid" itself is
  // replaced in one step.
  const std::filesystem::path temp = dir / kAgentPidTempFileName;
  // The rename onto agent.pid is attempted only when the write reports no error; otherwise
  // agent.pid keeps its old content.
  if (config::WriteFreshFile(temp, FormatAgentPid(pid), config::kPrivateFileMode)) return;
  (void)config::AtomicReplace(temp, dir / kAgentPidFileName);
}

namespace {

// The full path of the program a process runs; empty when unknown.
std::string ProcessImage(HANDLE process) {
  // 32768 wide characters is the longest path Windows allows. On success, `size` comes back as the
  // count written without the terminator, which the resize keeps.
  std::wstring image(32768, L'\0');
  DWORD size = static_cast<DWORD>(image.size());
  if (!::QueryFullProcessImageNameW(process, 0, image.data(), &size)) return {};
  image.resize(size);
  return base::Utf8FromWide(image);
}

std::string ProcessUser(HANDLE process) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
  const win::ScopedKernelHandle token(raw);
  return base::TokenSid(token.get(), TokenUser);
}

}  // namespace

void killStaleAgent(const std::filesystem::path& dir, const std::filesystem::path& image, const LogSink& log) {
  // Read on one handle: no link, one name, a few bytes, owned by SYSTEM or
  // the administrators (where this process checks owners).
  const base::Result<std::string> content = config::ReadWholeFile(dir / kAgentPidFileName, kAgentPidMaxBytes);
  if (!content.ok()) return;
  const std::uint32_t pid = ParseAgentPid(*content);
  // A file that parses to 0 names no process, so nothing is opened or ended.
  if (pid == 0) return;
  // One handle for the checks and the end: the ID cannot pass to another
  // process in between.
  const win::ScopedKernelHandle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  if (!process) return;
  // It gets the image the process really runs, the expected image, the process owner's SID and
  // this process's SID. An empty image or owner, from a failed query, is passed through as it is.
  if (!MayEndStaleAgent(ProcessImage(process.get()), base::Utf8FromWide(image.wstring()), ProcessUser(process.get()),
                        base::CurrentUserSid())) {
    return;
  }
  ::TerminateProcess(process.get(), 1);
  if (log) {
    const std::array<logging::Arg, 1> args{logging::Arg(pid)};
    log(logging::Format("Verwaisten Helfer (PID %d) beendet", args));
  }
}

void killStaleAgent(const std::filesystem::path& image) {
  killStaleAgent(config::programDataDir(), image, [](const std::string& line) { logging::Logf("%s", line); });
}

base::Result<std::unique_ptr<AgentProcess>> launchAgent(DWORD session, const std::string& desktop,
                                                        const LogSink& log) {
  win::ScopedKernelHandle token = systemTokenInSession(session);
  bool granted = false;
  // No winlogon token for the session, for example when it cannot be found or opened, so the
  // signed-in user's token is tried instead.
  if (!token) {
    token = userToken(session);
    if (!token) return base::Error("kein Zugriffstoken f\xC3\xBCr die Sitzung");
    // This agent runs as the signed-in user, who cannot read the private
    // files: give that one user what the agent needs, nobody else.
    const std::string sid = base::TokenSid(token.get(), TokenUser);
    if (!sid.empty()) {
      const base::Error err = config::GrantAgentUser(config::programDataDir(), sid);
      // Set even if the grant failed, so that the agent's destructor or a failed start still calls
      // RevokeAgentUser.
      granted = true;
      // Logged once per user (and on every failure), not on every restart.
      static std::string granted_sid;
      // Example: a first launch for user A succeeds and logs, and granted_sid becomes A; a restart
      // for A that succeeds logs nothing; a failure logs and clears granted_sid, so the next
      // success for A logs again.
      if (err || sid != granted_sid) {
        granted_sid = err ? std::string() : sid;
        const std::array<logging::Arg, 2> args{logging::Arg(sid), logging::Arg(err)};
        const std::string line =
            err ? logging::Format("Agent als Benutzer %s: Zugriff auf Konfiguration und Zustand nicht gew\xC3\xA4hrt (%v)",
                                  args)
                : logging::Format("Agent als Benutzer %s: Zugriff auf Konfiguration und Zustand gew\xC3\xA4hrt",
                                  std::span<const logging::Arg>(args.data(), 1));
        if (log) log(line);
      }
    }
  }
  const std::wstring exe = config::ExecutablePath().wstring();
  // Kept in a mutable wstring because CreateProcessAsUserW may write into its command-line buffer.
  std::wstring command_line = base::WideFromUtf8(AgentCommandLine(base::Utf8FromWide(exe), desktop));
  std::wstring startup_desktop = base::WideFromUtf8(AgentStartupDesktop(desktop));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Points into startup_desktop, which must still be alive when CreateProcessAsUserW runs.
  startup.lpDesktop = startup_desktop.data();
  PROCESS_INFORMATION info{};
  if (!::CreateProcessAsUserW(token.get(), nullptr, command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                              nullptr, nullptr, &startup, &info)) {
    const DWORD err = ::GetLastError();
    // A grant made for an agent that never started is taken back at once.
    if (granted) (void)config::RevokeAgentUser(config::programDataDir());
    return base::Error("CreateProcessAsUser: " + base::SystemMessage(err));
  }
  // Only the process handle is kept; the thread handle is closed when this scope ends.
  const win::ScopedKernelHandle thread(info.hThread);
  return std::unique_ptr<AgentProcess>(
      std::make_unique<WinAgentProcess>(win::ScopedKernelHandle(info.hProcess), info.dwProcessId, granted));
}

void WinSupervisorHost::QuitAllAgents() { win::quitAllAgents(win::kQuitPause, log_); }

void WinSupervisorHost::KillStaleAgent() { killStaleAgent(config::programDataDir(), config::ExecutablePath(), log_); }

void WinSupervisorHost::AttachWindowStation() {
  // Kept open in station_. Once it is set as the process's window station, CurrentInputDesktopName
  // reads the input desktop of WinSta0.
  station_ = ::OpenWindowStationW(L"WinSta0", FALSE, WINSTA_ALL_ACCESS);
  if (station_ != nullptr) ::SetProcessWindowStation(station_);
}

std::uint32_t WinSupervisorHost::ActiveConsoleSession() { return ::WTSGetActiveConsoleSessionId(); }

std::string WinSupervisorHost::CurrentInputDesktopName() { return currentInputDesktopName(); }

base::Result<std::unique_ptr<AgentProcess>> WinSupervisorHost::LaunchAgent(std::uint32_t session,
                                                                           const std::string& desktop) {
  return launchAgent(session, desktop, log_);
}

void WinSupervisorHost::WriteAgentPid(std::uint32_t pid) { writeAgentPid(config::programDataDir(), pid); }

}  // namespace service
