#pragma once
// The Windows service's start-up order and its answers to controls, apart
// from the service control manager (service_run_win.cc), so both are tested
// with a fake host. The numbers are the SERVICE_STATUS values.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "service/stop_signal.h"

namespace service {

inline constexpr char kServiceName[] = "KorvelTessaron";

inline constexpr std::uint32_t kServiceStopped = 1;
inline constexpr std::uint32_t kServiceStartPending = 2;
inline constexpr std::uint32_t kServiceStopPending = 3;
inline constexpr std::uint32_t kServiceRunning = 4;
inline constexpr std::uint32_t kAcceptStopAndShutdown = 0x5;

inline constexpr std::uint32_t kControlStop = 1;
inline constexpr std::uint32_t kControlInterrogate = 4;
inline constexpr std::uint32_t kControlShutdown = 5;

struct StatusReport {
  std::uint32_t state = 0;
  std::uint32_t controls_accepted = 0;
  bool operator==(const StatusReport&) const = default;
};

inline constexpr StatusReport kReportStartPending{kServiceStartPending, 0};
inline constexpr StatusReport kReportRunning{kServiceRunning, kAcceptStopAndShutdown};
inline constexpr StatusReport kReportStopPending{kServiceStopPending, 0};
inline constexpr StatusReport kReportStopped{kServiceStopped, 0};

// What the service does for its main function; Windows or a test fake.
class ServiceHost {
 public:
  virtual ~ServiceHost() = default;
  virtual void SetServiceMode() = 0;
  // Registers the control handler; false when that failed (no reports then).
  virtual bool RegisterHandler() = 0;
  virtual void Report(const StatusReport& report) = 0;
  virtual void PrepareDataDirectory() = 0;
  virtual void CreateServiceEvent() = 0;
  virtual void StartSasWatcher(StopSignal& stop) = 0;
  virtual void Log(const std::string& message) = 0;
  // Returns only after `stop` was given and the agent was terminated.
  virtual void Supervise(StopSignal& stop) = 0;
};

// The service main function's steps, in order. Reports only when the
// handler was registered.
void RunServiceMain(ServiceHost& host, StopSignal& stop);

// The report a control asks for: stop and shutdown alike give stop-pending;
// every other control (interrogate included) gives none.
std::optional<StatusReport> ReportForControl(std::uint32_t control);

// The control handler's work: the report (if any, and if `report` is set)
// and, for stop and shutdown, the stop signal (if it exists yet).
void HandleControl(std::uint32_t control, const std::function<void(const StatusReport&)>& report,
                   StopSignal* stop);

}  // namespace service
