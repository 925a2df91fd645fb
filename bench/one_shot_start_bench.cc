// The one-shot programs' whole runs side by side in one run, each against a C
// program that only exits, timed in the same iterations: playpulse
// "play-pause", frontsentry's one-shot report, glintscope's focused element
// and chronolet "access". The goal is a "ratio" under 3 for each.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/frontsentry_world.h"
#include "bench/spawn_timing.h"
#include "kestrune/support/json.h"

namespace {

using kestrune::Json;
using kestrune::bench::binPath;
using kestrune::bench::compareWithExitOnly;

constexpr int kIterations = 300;

void BM_Playpulse(benchmark::State& state) {
  compareWithExitOnly(state, "playpulse", binPath("playpulse"), {"play-pause"},
                      {"KESTRUNE_SIM_LOG="});
}

void BM_Frontsentry(benchmark::State& state) {
  const std::string world = kestrune::bench::writeFrontsentryWorld("start");
  compareWithExitOnly(state, "frontsentry", binPath("frontsentry"), {},
                      {"KESTRUNE_SIM_WORLD=" + world, "KESTRUNE_SIM_LOG="});
  std::remove(world.c_str());
}

void BM_Glintscope(benchmark::State& state) {
  compareWithExitOnly(state, "glintscope", binPath("glintscope"), {},
                      {"KESTRUNE_SIM_WORLD=", "KESTRUNE_SIM_LOG="});
}

// A store of its own, made by a first run outside the timing.
void BM_ChronoletAccess(benchmark::State& state) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/one-shot-start-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string world = dir + "/world.json";
  std::ofstream(world) << Json{{"calendar", {{"store", dir + "/calendar.sqlite"}}}}.dump();
  const std::vector<std::string> env{"KESTRUNE_SIM_WORLD=" + world, "KESTRUNE_SIM_LOG="};
  kestrune::bench::timeOneRun(binPath("chronolet"), {"access"}, env);
  compareWithExitOnly(state, "chronolet", binPath("chronolet"), {"access"}, env);
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_Playpulse)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_Frontsentry)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_Glintscope)->Unit(benchmark::kMillisecond)->Iterations(kIterations);
BENCHMARK(BM_ChronoletAccess)->Unit(benchmark::kMillisecond)->Iterations(kIterations);

}  // namespace

BENCHMARK_MAIN();
