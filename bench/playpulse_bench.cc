// playpulse's whole run (start, world, media-remote send, exit) against a C
// program that only exits, timed side by side in the same iterations.
#include <benchmark/benchmark.h>

#include "bench/spawn_timing.h"

namespace {

void BM_PlaypulseAgainstExitOnly(benchmark::State& state) {
  kestrune::bench::compareWithExitOnly(state, "playpulse", kestrune::bench::binPath("playpulse"),
                                       {"play-pause"}, {"KESTRUNE_SIM_LOG="});
}
BENCHMARK(BM_PlaypulseAgainstExitOnly)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
