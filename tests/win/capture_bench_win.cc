// Prints what capture and the worker cost on this machine (under Wine: its
// GDI path at its screen size). Not a test: nothing is asserted.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "capture/capture_log.h"
#include "win/gdi_capturer_win.h"
#include "win/win_platform_win.h"

namespace {

using Clock = std::chrono::steady_clock;

// Timings in milliseconds for one measured operation, read off the sorted samples.
struct Stats {
  double median_ms, min_ms, max_ms;
};

template <typename F>
Stats Measure(int rounds, F&& f) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front(), ms.back()};
}

// Prints one row, with columns aligned under the header that main prints.
void Row(const char* what, int rounds, Stats s) {
  std::printf("%-40s %6d %10.3f %10.3f %10.3f\n", what, rounds, s.median_ms, s.min_ms, s.max_ms);
}

}  // namespace

int main() {
  const int cx = ::GetSystemMetrics(SM_CXVIRTUALSCREEN), cy = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
  std::printf("virtual screen %dx%d\n", cx, cy);
  std::printf("%-40s %6s %10s %10s %10s\n", "operation", "rounds", "median ms", "min ms", "max ms");

  capture::CaptureLog log;
  win::GdiCapturer gdi(log);
  // Timing only starts after this call, so making the resources is left out of the measured
  // rounds.
  gdi.Capture();  // makes the resources
  Row("GDI capture (capturer, same thread)", 50, Measure(50, [&] { gdi.Capture(); }));

  win::WinPlatform::Options options;
  // The DXGI opener always fails, so the platform serves frames through its GDI path.
  options.openDxgi = []() -> base::Result<std::unique_ptr<capture::Duplication>> {
    return base::Error("DuplicateOutput fehlgeschlagen");
  };
  // A no-op sleep keeps any waiting inside the platform out of the timings.
  options.sleep = [](std::chrono::milliseconds) {};
  win::WinPlatform platform(options);
  // An untimed warm-up through the worker, like the one before the GDI rounds.
  platform.Capture();
  Row("Capture via worker (GDI path)", 50, Measure(50, [&] { platform.Capture(); }));

  // A no-op injector leaves only the cost of handing the event to the worker and back.
  platform.SetInjector([](const core::Input&) {});
  core::Input event;
  event.T = "m";
  event.A = "move";
  Row("Input round trip via worker (no-op)", 2000, Measure(2000, [&] { platform.Input(event); }));
  return 0;
}
