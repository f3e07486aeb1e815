// The service main function's order and the reports made for each control.
#include "service/service_lifecycle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace service {
namespace {

using ::testing::ElementsAre;

// Each host call is appended as a short text, so the tests can compare the whole order with
// ElementsAre.
class FakeServiceHost final : public ServiceHost {
 public:
  explicit FakeServiceHost(bool registers) : registers_(registers) {}
  void SetServiceMode() override { calls.push_back("mode"); }
  bool RegisterHandler() override {
    calls.push_back("register");
    return registers_;
  }
  // This is recorded as "report state/controls_accepted", using the raw numbers.
  void Report(const StatusReport& r) override { calls.push_back("report " + std::to_string(r.state) + "/" +
                                                                std::to_string(r.controls_accepted)); }
  void PrepareDataDirectory() override { calls.push_back("dir"); }
  void CreateServiceEvent() override { calls.push_back("event"); }
  void StartSasWatcher(StopSignal&) override { calls.push_back("sas"); }
  void Log(const std::string& message) override { calls.push_back("log " + message); }
  // The stop arrives from inside Supervise, as the service control manager would send it. Its
  // report therefore lands between "supervise" and the main function's closing report.
  void Supervise(StopSignal& stop) override {
    calls.push_back("supervise");
    // A stop control arrives while the supervisor runs.
    HandleControl(kControlStop, [this](const StatusReport& r) { Report(r); }, &stop);
    EXPECT_TRUE(stop.Given());
  }
  std::vector<std::string> calls;

 private:
  bool registers_;
};

// "report 3/0" comes from HandleControl inside Supervise. The other reports are made by
// RunServiceMain itself, before and after Supervise.
TEST(ServiceLifecycleTest, MainFunctionReportsInTheOrderOfTheTable) {
  FakeServiceHost host(true);
  StopSignal stop;
  RunServiceMain(host, stop);
  EXPECT_THAT(host.calls, ElementsAre("mode", "register", "report 2/0", "dir", "event", "sas", "log Dienst gestartet",
                                      "report 4/5", "supervise", "report 3/0", "report 1/0"));
}

// When RegisterHandler returns false, the start steps still run in the same order. Only the main
// function's own reports drop out.
TEST(ServiceLifecycleTest, WithoutARegisteredHandlerNothingIsReportedButTheServiceRuns) {
  FakeServiceHost host(false);
  StopSignal stop;
  RunServiceMain(host, stop);
  // The handler's own report still goes out through its callback here; the
  // main function adds none of its own.
  EXPECT_THAT(host.calls, ElementsAre("mode", "register", "dir", "event", "sas", "log Dienst gestartet", "supervise",
                                      "report 3/0"));
}

// Only stop and shutdown produce a report (one each) and give the stop signal. Every other control
// leaves both untouched.
TEST(ServiceLifecycleTest, ControlsAndTheirReports) {
  const struct {
    std::uint32_t control;
    bool reports;
  } cases[] = {{kControlStop, true}, {kControlShutdown, true}, {kControlInterrogate, false},
               {2 /* pause */, false}, {3 /* continue */, false}, {0x0E /* session change */, false}};
  for (const auto& c : cases) {
    StopSignal stop;
    std::vector<StatusReport> reports;
    HandleControl(c.control, [&](const StatusReport& r) { reports.push_back(r); }, &stop);
    if (c.reports) {
      EXPECT_THAT(reports, ElementsAre(StatusReport{kServiceStopPending, 0})) << c.control;
    } else {
      EXPECT_TRUE(reports.empty()) << c.control;
    }
    EXPECT_EQ(stop.Given(), c.reports) << c.control;
  }
}

// Each repeated stop or shutdown reports again. A null signal pointer still gets its report and is
// not dereferenced, so three reports result while the signal simply stays given.
TEST(ServiceLifecycleTest, SecondStopReportsAgainAndChangesNothingElse) {
  StopSignal stop;
  std::vector<StatusReport> reports;
  auto report = [&](const StatusReport& r) { reports.push_back(r); };
  HandleControl(kControlStop, report, &stop);
  HandleControl(kControlShutdown, report, &stop);
  HandleControl(kControlStop, report, nullptr);  // before the signal exists
  EXPECT_EQ(reports.size(), 3u);
  EXPECT_TRUE(stop.Given());
}

}  // namespace
}  // namespace service
