// The cost of one hand-over to the platform's worker thread and back, and of
// painting the DXGI pointer marker.
#include <benchmark/benchmark.h>

#include <vector>

#include "capture/command_worker.h"
#include "capture/cursor_marker.h"

namespace {

void BM_WorkerRoundTrip(benchmark::State& state) {
  capture::CommandWorker worker([] {});
  int n = 0;
  for (auto _ : state) worker.Run([&] { ++n; });
  benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_WorkerRoundTrip);

void BM_CursorMarker(benchmark::State& state) {
  std::vector<std::uint8_t> pix(1920 * 1080 * 4);
  for (auto _ : state) {
    capture::DrawCursorMarker(pix, 1920, 1080, 960, 540);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CursorMarker);

}  // namespace
