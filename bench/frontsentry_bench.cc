// frontsentry's one-shot report (start, world, readers, icon, one line, exit)
// against a C program that only exits, timed side by side in the same
// iterations, on a desktop with a browser in front, an icon and a Dock.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "frontsentry_world.h"
#include "spawn_timing.h"

namespace {

using kestrune::bench::binPath;
using kestrune::bench::timeOneRun;

void BM_FrontsentryOneShotAgainstExitOnly(benchmark::State& state) {
  const std::string world = kestrune::bench::writeFrontsentryWorld("bench");
  const std::string frontsentry = binPath("frontsentry");
  const std::string exitOnly = binPath("exit_only");
  const std::vector<std::string> env = {"KESTRUNE_SIM_WORLD=" + world, "KESTRUNE_SIM_LOG="};
  double frontsentryTotal = 0, exitTotal = 0;
  for (auto _ : state) {
    double a = timeOneRun(frontsentry, {}, env);
    double b = timeOneRun(exitOnly, {});
    if (a < 0 || b < 0) {
      state.SkipWithError("a program failed");
      break;
    }
    frontsentryTotal += a;
    exitTotal += b;
  }
  std::remove(world.c_str());
  double n = static_cast<double>(state.iterations());
  state.counters["frontsentry_us"] = frontsentryTotal / n * 1e6;
  state.counters["exit_only_us"] = exitTotal / n * 1e6;
  state.counters["ratio"] = exitTotal > 0 ? frontsentryTotal / exitTotal : 0;
}
BENCHMARK(BM_FrontsentryOneShotAgainstExitOnly)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
