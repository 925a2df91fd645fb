// playpulse's whole run (start, world, media-remote send, exit) against a C
// program that only exits, timed side by side in the same iterations.
#include <benchmark/benchmark.h>

#include "spawn_timing.h"

namespace {

using kestrune::bench::binPath;
using kestrune::bench::timeOneRun;

void BM_PlaypulseAgainstExitOnly(benchmark::State& state) {
  const std::string playpulse = binPath("playpulse");
  const std::string exitOnly = binPath("exit_only");
  double playpulseTotal = 0, exitTotal = 0;
  for (auto _ : state) {
    double a = timeOneRun(playpulse, {"play-pause"}, {"KESTRUNE_SIM_LOG="});
    double b = timeOneRun(exitOnly, {});
    if (a < 0 || b < 0) {
      state.SkipWithError("a program failed");
      return;
    }
    playpulseTotal += a;
    exitTotal += b;
  }
  double n = static_cast<double>(state.iterations());
  state.counters["playpulse_us"] = playpulseTotal / n * 1e6;
  state.counters["exit_only_us"] = exitTotal / n * 1e6;
  state.counters["ratio"] = playpulseTotal / exitTotal;
}
BENCHMARK(BM_PlaypulseAgainstExitOnly)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
