// The simulated desktop's own costs, which every screen-reading benchmark
// includes: loading a large world at start-up, one attribute read, and a walk
// of one 1,200-element window with role-and-children requests.
#include <benchmark/benchmark.h>

#include "kestrune/platform/desktop_helpers.h"
#include "platform/sim/desktop/sim_desktop.h"
#include "testing/synthetic_world.h"

namespace {

using namespace kestrune;

std::shared_ptr<sim::DesktopSim> load(const std::string& text) {
  auto context = std::make_shared<sim::SimContext>(
      sim::SimContext{sim::SimWorld::fromText(text), sim::ActionLog(""), nullptr});
  return sim::DesktopSim::create(context);
}

testing::SyntheticDesktopOptions bigOptions() {
  testing::SyntheticDesktopOptions options;  // 12 windows of 1,200 elements
  options.textElements = 20000;
  options.textBytes = 1000000;
  return options;
}

std::string bigWorld() { return testing::syntheticDesktop(bigOptions()).dump(); }

void BM_LoadBigWorld(benchmark::State& state) {
  std::string text = bigWorld();
  for (auto _ : state) benchmark::DoNotOptimize(load(text));
  state.counters["elements"] = static_cast<double>(testing::syntheticElementCount(bigOptions()));
  state.counters["worldBytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_LoadBigWorld)->Unit(benchmark::kMillisecond);

void BM_ReadOneAttribute(benchmark::State& state) {
  auto sim = load(bigWorld());
  auto ax = sim->makeAccessibility();
  auto app = ax->applicationElement(2000);
  for (auto _ : state) benchmark::DoNotOptimize(ax->copyAttributeValue(app, "AXFocusedUIElement"));
}
BENCHMARK(BM_ReadOneAttribute)->Threads(1)->Threads(12)->UseRealTime();

void BM_WalkWindow(benchmark::State& state) {
  auto sim = load(bigWorld());
  auto ax = sim->makeAccessibility();
  auto window = platform::copyChildren(*ax, ax->applicationElement(2000)).at(0);
  std::size_t visited = 0;
  for (auto _ : state) {
    visited = 0;
    platform::WalkOptions options;
    options.maxDepth = 100;
    platform::walkElementTree(*ax, window, options,
                              [&](const platform::AXElement&, const std::string&, std::int64_t) {
                                ++visited;
                                return platform::WalkStep::enter;
                              });
  }
  state.counters["elements"] = static_cast<double>(visited);
  state.counters["perElement_us"] = benchmark::Counter(
      static_cast<double>(visited) * 1e-6,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WalkWindow)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
void BM_ParseBigWorldOnly(benchmark::State& state) {
  std::string text = bigWorld();
  for (auto _ : state) benchmark::DoNotOptimize(kestrune::sim::SimWorld::fromText(text));
}
BENCHMARK(BM_ParseBigWorldOnly)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
