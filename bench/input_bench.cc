// One technician input event handed to the platform's worker thread,
// turned into records there, and back: what every "k" and "m" message costs
// before SendInput.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

#include "capture/command_worker.h"
#include "input/dispatcher.h"

namespace {

// Gives every character the same key value and passes a virtual key through unchanged as its scan
// code, so layout lookups add almost no work to what is timed.
class IdentityLayout : public input::KeyboardLayout {
 public:
  std::uint16_t KeyForUnit(char16_t) const override { return 0xFFFF; }
  std::uint16_t ScanCode(std::uint16_t vk) const override { return vk; }
};

// An input machine that sends nothing: one fixed 1920 x 1080 rectangle for both geometry fields,
// SAS requests granted, logs dropped, records counted.
class CountingMachine : public input::InputMachine {
 public:
  const input::KeyboardLayout& Layout() override { return layout_; }
  input::ScreenGeometry Geometry() override { return {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}; }
  // Adding flags plus one raises the total for each record even when its flags are zero, so the
  // sum depends on every send.
  void Send(const input::InputRecord& record) override { sent += record.flags + 1; }
  bool RequestSAS() override { return true; }
  void SendSAS(bool) override {}
  std::string DesktopName() override { return {}; }
  void Log(const std::string&) override {}

  std::uint64_t sent = 0;

 private:
  IdentityLayout layout_;
};

void RoundTrip(benchmark::State& state, const core::Input& event) {
  CountingMachine machine;
  std::atomic<bool> logged{false};
  // The flag is declared before the dispatcher, so it outlives the pointer the dispatcher is
  // given.
  input::InputDispatcher dispatcher(machine, {.agentMode = false, .secureMode = false, .firstInputLogged = &logged});
  capture::CommandWorker worker([] {});
  for (auto _ : state) worker.Run([&] { dispatcher.Dispatch(event); });
  benchmark::DoNotOptimize(machine.sent);
}

void BM_InputKeyRoundTrip(benchmark::State& state) {
  core::Input event;
  event.T = std::string("k");
  event.Key = std::string("a");
  event.Down = true;
  RoundTrip(state, event);
}
BENCHMARK(BM_InputKeyRoundTrip);

void BM_InputMouseRoundTrip(benchmark::State& state) {
  core::Input event;
  event.T = std::string("m");
  event.A = std::string("move");
  event.X = 960;
  event.Y = 540;
  RoundTrip(state, event);
}
BENCHMARK(BM_InputMouseRoundTrip);

}  // namespace
