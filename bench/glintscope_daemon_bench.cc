// glintscope's daemon over its pipes: ping round trips against a C program
// that only echoes lines over the same kind of pipes, and ping latency while
// four full input maps of a large synthetic desktop are running.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/piped_program.h"
#include "bench/spawn_timing.h"
#include "testing/desktop_world.h"
#include "testing/program_runner.h"
#include "testing/synthetic_world.h"

namespace {

using namespace std::chrono_literals;
using kestrune::Json;
using kestrune::testing::ProgramSession;
using kestrune::testing::RunOptions;
using Clock = std::chrono::steady_clock;

using kestrune::bench::binPath;
using kestrune::bench::pipedOptions;
using kestrune::bench::roundTrip;

RunOptions daemonOptions(Json world) { return pipedOptions(std::move(world), {"--daemon"}); }

const std::string kPing = R"({"id":"1","command":"ping"})";

void BM_PingAgainstLineEcho(benchmark::State& state) {
  ProgramSession daemon(binPath("glintscope"),
                        daemonOptions(kestrune::testing::DesktopWorld().build()));
  ProgramSession echo(binPath("line_echo"), pipedOptions());
  if (!daemon.readLine(5000ms)) {  // the "init" event
    state.SkipWithError("the daemon did not start");
    return;
  }
  double daemonTotal = 0, echoTotal = 0;
  for (auto _ : state) {
    double a = roundTrip(daemon, kPing);
    double b = roundTrip(echo, kPing);
    if (a < 0 || b < 0) {
      state.SkipWithError("no answer");
      return;
    }
    daemonTotal += a;
    echoTotal += b;
  }
  double n = static_cast<double>(state.iterations());
  state.counters["daemon_per_s"] = n / daemonTotal;
  state.counters["echo_per_s"] = n / echoTotal;
  state.counters["ratio"] = daemonTotal / echoTotal;
}
BENCHMARK(BM_PingAgainstLineEcho)->Unit(benchmark::kMicrosecond)->Iterations(20000);

// Each iteration starts four full maps and pings until all four have
// answered; every ping's round trip is one latency sample.
void BM_PingDuringFourFullMaps(benchmark::State& state) {
  ProgramSession daemon(binPath("glintscope"),
                        daemonOptions(kestrune::testing::fieldGridDesktop(12, 60, 18, 30e-6)));
  if (!daemon.readLine(5000ms)) {
    state.SkipWithError("the daemon did not start");
    return;
  }
  std::vector<double> latencies;
  double mapSeconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int i = 0; i < 4; ++i) {
      daemon.writeLine(R"({"id":"map)" + std::to_string(i) + R"(","command":"input-map"})");
    }
    int maps = 0;
    while (maps < 4) {
      auto sent = Clock::now();
      daemon.writeLine(kPing);
      for (;;) {
        auto line = daemon.readLine(30000ms);
        if (!line) {
          state.SkipWithError("no answer");
          return;
        }
        if (line->find("\"map") != std::string::npos) {
          ++maps;
          continue;
        }
        if (line->find("pong") != std::string::npos) break;
      }
      latencies.push_back(std::chrono::duration<double>(Clock::now() - sent).count());
    }
    mapSeconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double q) {
    return latencies[std::min(latencies.size() - 1,
                              static_cast<std::size_t>(q * latencies.size()))];
  };
  state.counters["pings"] = static_cast<double>(latencies.size());
  state.counters["median_us"] = at(0.5) * 1e6;
  state.counters["p99_us"] = at(0.99) * 1e6;
  state.counters["max_us"] = latencies.back() * 1e6;
  state.counters["four_maps_ms"] = mapSeconds / static_cast<double>(state.iterations()) * 1e3;
}
BENCHMARK(BM_PingDuringFourFullMaps)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
