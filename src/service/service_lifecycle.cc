/*
 * Drives the service's start-up steps through a ServiceHost and turns control codes into a status
 * report and a stop.
 */
#include "service/service_lifecycle.h"

namespace service {

void RunServiceMain(ServiceHost& host, StopSignal& stop) {
  host.SetServiceMode();
  const bool registered = host.RegisterHandler();
  // Steps run even when registration failed; only the reports are dropped.
  auto report = [&](const StatusReport& r) {
    if (registered) host.Report(r);
  };
  report(kReportStartPending);
  host.PrepareDataDirectory();
  host.CreateServiceEvent();
  host.StartSasWatcher(stop);
  host.Log("Dienst gestartet");
  report(kReportRunning);
  // Blocks until stop is given, so Stopped is reported last.
  host.Supervise(stop);
  report(kReportStopped);
}

std::optional<StatusReport> ReportForControl(std::uint32_t control) {
  if (control == kControlStop || control == kControlShutdown) return kReportStopPending;
  return std::nullopt;
}

void HandleControl(std::uint32_t control, const std::function<void(const StatusReport&)>& report,
                   StopSignal* stop) {
  const std::optional<StatusReport> answer = ReportForControl(control);
  // Interrogate (4) and unknown codes stop here: no report, no stop.
  if (!answer) return;
  if (report) report(*answer);
  if (stop != nullptr) stop->Give();
}

}  // namespace service
