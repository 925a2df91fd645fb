// One full input map over a synthetic desktop of 12 windows of 1,200
// elements each: the window jobs in parallel against the same jobs one after
// another, and the cost of each visited element.
//
// Each accessibility read of the simulated desktop sleeps for the world's
// latency (30 us here), so that, as on a real Mac, the walk waits on the
// applications; the zero-latency runs show what our own code (and the
// stand-in's bookkeeping) costs per element.
#include <atomic>

#include <benchmark/benchmark.h>

#include "focus/forwarding_accessibility.h"
#include "focus/input_map.h"
#include "testing/desktop_platform.h"
#include "testing/synthetic_world.h"

namespace {

using namespace kestrune;
using namespace kestrune::glintscope;

constexpr int kWindows = 12;
constexpr int kFields = 60;
constexpr int kFillers = 18;  // 60 x (18 + 2) = 1,200 elements per window

// Counts the walk's role-and-children reads: one per visited element.
class CountingAccessibility : public glintscope::ForwardingAccessibility {
 public:
  using ForwardingAccessibility::ForwardingAccessibility;
  std::atomic<long> visits{0};

  platform::AXMultipleCopyResult copyMultipleAttributeValues(const platform::AXElement& e,
                                                             const std::vector<std::string>& a,
                                                             std::uint32_t o) override {
    if (a.size() == 2) visits.fetch_add(1, std::memory_order_relaxed);
    return ForwardingAccessibility::copyMultipleAttributeValues(e, a, o);
  }
};

// `parallel`: the window jobs on a pool of their own, else one after another.
void runMap(benchmark::State& state, bool parallel, double latency) {
  auto p =
      testing::desktopPlatformFor(testing::fieldGridDesktop(kWindows, kFields, kFillers, latency));
  CountingAccessibility ax(*p.accessibility);
  Desktop desktop{ax, *p.windowList, *p.workspace, *p.screen};
  std::size_t boxes = 0;
  GrowingQueue pool(kWindows);
  for (auto _ : state) {
    InputMapResult result = buildInputMap(desktop, parallel ? &pool : nullptr);
    boxes = result.inputs.size();
    benchmark::DoNotOptimize(result);
  }
  double maps = static_cast<double>(state.iterations());
  state.counters["boxes"] = static_cast<double>(boxes);
  state.counters["visited_per_map"] = static_cast<double>(ax.visits.load()) / maps;
  // Wall time of the loop per visited element.
  state.counters["ns_per_element"] =
      benchmark::Counter(static_cast<double>(ax.visits.load()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FullMapParallel(benchmark::State& state) { runMap(state, true, 30e-6); }
void BM_FullMapSerial(benchmark::State& state) { runMap(state, false, 30e-6); }
void BM_FullMapParallelNoLatency(benchmark::State& state) { runMap(state, true, 0); }
void BM_FullMapSerialNoLatency(benchmark::State& state) { runMap(state, false, 0); }

BENCHMARK(BM_FullMapParallel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FullMapSerial)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FullMapParallelNoLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_FullMapSerialNoLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
