// The service's entry into the service control manager, its main function
// and its control handler. The order of the steps and the reports made for
// each control are decided in service_lifecycle.cc.
#include <windows.h>

#include <atomic>
#include <thread>

#include "config/dirs.h"
#include "config/file_io.h"
#include "config/security_win.h"
#include "log/logf.h"
#include "records/process_mode.h"
#include "service/agent_supervisor.h"
#include "service/agent_supervisor_win.h"
#include "service/service_lifecycle.h"
#include "service/service_modes_win.h"
#include "win/named_events_win.h"

namespace service {
namespace {

constexpr wchar_t kServiceNameW[] = L"KorvelTessaron";

// Written once by serviceMain; read by the handler on the dispatcher thread
// (a control may arrive as soon as the handler is registered).
std::atomic<SERVICE_STATUS_HANDLE> g_status_handle{nullptr};
// Exists from the start of the process, so that a stop that arrives during
// start-up is not lost.
StopSignal g_stop;

void ReportStatus(const StatusReport& report) {
  const SERVICE_STATUS_HANDLE handle = g_status_handle.load();
  if (handle == nullptr) return;
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = report.state;
  status.dwControlsAccepted = report.controls_accepted;
  ::SetServiceStatus(handle, &status);
}

void LogLine(const std::string& line) { logging::Logf("%s", line); }

DWORD WINAPI serviceHandler(DWORD control, DWORD, LPVOID, LPVOID) {
  HandleControl(control, ReportStatus, &g_stop);
  return NO_ERROR;
}

class WinServiceHost final : public ServiceHost {
 public:
  void SetServiceMode() override {
    core::ProcessMode mode = core::processMode();
    mode.service = true;
    core::setProcessMode(std::move(mode));
  }
  bool RegisterHandler() override {
    g_status_handle = ::RegisterServiceCtrlHandlerExW(kServiceNameW, serviceHandler, nullptr);
    return g_status_handle.load() != nullptr;
  }
  void Report(const StatusReport& report) override { ReportStatus(report); }
  void PrepareDataDirectory() override {
    config::TrustOnlyPrivilegedOwners();
    config::SetFileRefusalLog(LogLine);
    const std::filesystem::path dir = config::programDataDir();
    // As SYSTEM: a folder someone else made is moved aside and made anew,
    // planted files are moved aside, the access lists are put right again.
    if (base::Error err = config::SecureMachineDataDir(dir, LogLine)) {
      logging::Logf("icacls fehlgeschlagen: %v (%s)", err, "");
    }
  }
  void CreateServiceEvent() override {
    // Held open for the life of the process: its existence is the marker.
    service_event_ = win::createGlobalEvent(win::kServiceEventName, true, LogLine).Release();
    // Made here, owned by the service, before any agent starts: an agent
    // that runs with a user's token opens this one instead of making one
    // of its own, which quitAllAgents would not trust.
    quit_event_ = win::createGlobalEvent(win::kAgentQuitEventName, true, LogLine).Release();
  }
  void StartSasWatcher(StopSignal& stop) override {
    std::thread([token = stop.Token()] { win::watchSASRequest(token, LogLine); }).detach();
  }
  void Log(const std::string& message) override { LogLine(message); }
  void Supervise(StopSignal& stop) override {
    WinSupervisorHost host(LogLine);
    superviseAgent(stop, host, core::SystemClock(), LogLine);
  }

 private:
  HANDLE service_event_ = nullptr;
  HANDLE quit_event_ = nullptr;
};

void WINAPI serviceMain(DWORD, LPWSTR*) {
  WinServiceHost host;
  RunServiceMain(host, g_stop);
}

}  // namespace

void ServiceRun() {
  wchar_t name[] = L"KorvelTessaron";
  SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
  // Fails at once when not started by the service control manager: the
  // process then ends silently.
  ::StartServiceCtrlDispatcherW(table);
}

}  // namespace service
