// frontsentry's one-shot report (start, world, readers, icon, one line, exit)
// against a C program that only exits, timed side by side in the same
// iterations, on a desktop with a browser in front, an icon and a Dock.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "bench/frontsentry_world.h"
#include "bench/spawn_timing.h"

namespace {

using kestrune::bench::binPath;
using kestrune::bench::timeOneRun;

void BM_FrontsentryOneShotAgainstExitOnly(benchmark::State& state) {
  const std::string world = kestrune::bench::writeFrontsentryWorld("bench");
  kestrune::bench::compareWithExitOnly(state, "frontsentry", binPath("frontsentry"), {},
                                       {"KESTRUNE_SIM_WORLD=" + world, "KESTRUNE_SIM_LOG="});
  std::remove(world.c_str());
}
BENCHMARK(BM_FrontsentryOneShotAgainstExitOnly)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
