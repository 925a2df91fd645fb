// One full input map over a synthetic desktop of 12 windows of 1,200
// elements each: the window jobs in parallel against the same jobs one after
// another, and the cost of each visited element.
//
// Each accessibility read of the simulated desktop sleeps for the world's
// latency (30 us here), so that, as on a real Mac, the walk waits on the
// applications; the zero-latency runs show what our own code (and the
// stand-in's bookkeeping) costs per element.
#include <atomic>
#include <cstdlib>
#include <fstream>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "glintscope_test_world.h"
#include "input_map.h"
#include "kestrune/platform/platform.h"

namespace {

using namespace kestrune;
using namespace kestrune::glintscope;

constexpr int kWindows = 12;
constexpr int kFields = 60;
constexpr int kFillers = 18;  // 60 x (18 + 2) = 1,200 elements per window

std::unique_ptr<platform::Platform> platformFor(const Json& world) {
  std::string path = "/tmp/glintscope_bench_world_" + std::to_string(getpid()) + ".json";
  std::ofstream(path) << world.dump();
  setenv("KESTRUNE_SIM_WORLD", path.c_str(), 1);
  auto p = platform::createPlatform(nullptr);
  unlink(path.c_str());
  return p;
}

// Counts the walk's role-and-children reads: one per visited element.
class CountingAccessibility : public platform::Accessibility {
 public:
  explicit CountingAccessibility(platform::Accessibility& inner) : inner_(inner) {}
  std::atomic<long> visits{0};

  bool isProcessTrusted() override { return inner_.isProcessTrusted(); }
  platform::AXElement applicationElement(std::int32_t pid) override {
    return inner_.applicationElement(pid);
  }
  platform::AXError setMessagingTimeout(const platform::AXElement& e, float s) override {
    return inner_.setMessagingTimeout(e, s);
  }
  platform::AXCopyResult copyAttributeValue(const platform::AXElement& e,
                                            const std::string& a) override {
    return inner_.copyAttributeValue(e, a);
  }
  platform::AXMultipleCopyResult copyMultipleAttributeValues(const platform::AXElement& e,
                                                             const std::vector<std::string>& a,
                                                             std::uint32_t o) override {
    if (a.size() == 2) visits.fetch_add(1, std::memory_order_relaxed);
    return inner_.copyMultipleAttributeValues(e, a, o);
  }
  platform::AXMultipleCopyResult copyAttributeNames(const platform::AXElement& e) override {
    return inner_.copyAttributeNames(e);
  }
  platform::AXSettableResult isAttributeSettable(const platform::AXElement& e,
                                                 const std::string& a) override {
    return inner_.isAttributeSettable(e, a);
  }
  platform::AXError setAttributeValue(const platform::AXElement& e, const std::string& a,
                                      const platform::AXAttributeValue& v) override {
    return inner_.setAttributeValue(e, a, v);
  }
  platform::AXError performAction(const platform::AXElement& e, const std::string& a) override {
    return inner_.performAction(e, a);
  }
  platform::AXCopyResult copyParameterizedAttributeValue(
      const platform::AXElement& e, const std::string& a,
      const platform::AXAttributeValue& p) override {
    return inner_.copyParameterizedAttributeValue(e, a, p);
  }
  platform::AXObserverCreateResult createObserver(std::int32_t pid,
                                                  platform::AXObserverCallback cb) override {
    return inner_.createObserver(pid, std::move(cb));
  }

 private:
  platform::Accessibility& inner_;
};

void runMap(benchmark::State& state, JobRun run, double latency) {
  auto p = platformFor(testworld::syntheticWorld(kWindows, kFields, kFillers, latency));
  CountingAccessibility ax(*p->accessibility);
  Desktop desktop{ax, *p->windowList, *p->workspace, *p->screen};
  std::size_t boxes = 0;
  for (auto _ : state) {
    InputMapResult result = buildInputMap(desktop, run);
    boxes = result.inputs.size();
    benchmark::DoNotOptimize(result);
  }
  double maps = static_cast<double>(state.iterations());
  state.counters["boxes"] = static_cast<double>(boxes);
  state.counters["visited_per_map"] = static_cast<double>(ax.visits.load()) / maps;
  // Wall time of the loop per visited element.
  state.counters["ns_per_element"] = benchmark::Counter(
      static_cast<double>(ax.visits.load()), benchmark::Counter::kIsRate |
                                                 benchmark::Counter::kInvert);
}

void BM_FullMapParallel(benchmark::State& state) { runMap(state, JobRun::parallel, 30e-6); }
void BM_FullMapSerial(benchmark::State& state) { runMap(state, JobRun::serial, 30e-6); }
void BM_FullMapParallelNoLatency(benchmark::State& state) {
  runMap(state, JobRun::parallel, 0);
}
void BM_FullMapSerialNoLatency(benchmark::State& state) { runMap(state, JobRun::serial, 0); }

BENCHMARK(BM_FullMapParallel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FullMapSerial)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FullMapParallelNoLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_FullMapSerialNoLatency)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
