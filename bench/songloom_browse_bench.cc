// songloom's searches and playback over its pipes, against the simulated
// service: "search_many" of 20 queries whose searches each take 200 ms, side
// by side with one such search (the goal is under 2x, where a serial run
// would be 20x), and playing a 10,000-track library playlist (wall time of
// the request, and the program's peak memory).
#include <chrono>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/piped_program.h"
#include "bench/spawn_timing.h"
#include "testing/program_runner.h"

namespace {

using namespace std::chrono_literals;
using kestrune::Json;
using kestrune::testing::ProgramSession;
using kestrune::testing::RunOptions;
using Clock = std::chrono::steady_clock;

using kestrune::bench::binPath;
using kestrune::bench::pipedOptions;

// Seconds for one request, or -1 when it failed.
double timed(ProgramSession& session, const Json& request) {
  auto start = Clock::now();
  session.writeLine(request.dump());
  auto reply = session.readJsonLine(60000ms);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!reply || (*reply)["success"] != true) return -1;
  return seconds;
}

Json searchWorld() {
  Json songs = Json::array();
  Json faults = Json::array();
  for (int i = 0; i < 20; ++i) {
    std::string term = "song" + std::to_string(i);
    songs.push_back({{"id", std::to_string(1000 + i)}, {"title", term}, {"artist", "Artist"}});
    faults.push_back({{"term", term}, {"delay", 0.2}});
  }
  return Json{{"music", {{"catalog", {{"songs", songs}, {"searchFaults", faults}}}}}};
}

void BM_SearchManyAgainstOneSearch(benchmark::State& state) {
  ProgramSession songloom(binPath("songloom"), pipedOptions(searchWorld()));
  Json queries = Json::array();
  for (int i = 0; i < 20; ++i) queries.push_back("song" + std::to_string(i));
  Json many{{"id", "m"}, {"command", "search_many"}, {"args", {{"queries", queries}}}};
  Json one{{"id", "o"}, {"command", "search"}, {"args", {{"query", "song0"}}}};
  double manyTotal = 0, oneTotal = 0;
  for (auto _ : state) {
    double a = timed(songloom, many);
    double b = timed(songloom, one);
    if (a < 0 || b < 0) {
      state.SkipWithError("a search failed");
      return;
    }
    manyTotal += a;
    oneTotal += b;
    state.SetIterationTime(a);
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["search_many_ms"] = manyTotal / n * 1000;
  state.counters["one_search_ms"] = oneTotal / n * 1000;
  state.counters["ratio"] = manyTotal / oneTotal;
}
BENCHMARK(BM_SearchManyAgainstOneSearch)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// Peak resident memory of a process, from /proc (kB).
double peakKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6));
  }
  return -1;
}

void BM_PlayTenThousandTrackPlaylist(benchmark::State& state) {
  Json world{
      {"music",
       {{"catalog", {{"generate", {{"count", 10000}, {"prefix", "9"}}}}},
        {"library",
         {{"playlists",
           Json::array(
               {{{"id", "p.big"},
                 {"name", "Big"},
                 {"generate", {{"count", 10000}, {"prefix", "i.g"}, {"catalogPrefix", "9"}}}}})}}},
        {"service", {{"pageSize", 100}}}}}};
  double total = 0, peak = 0;
  for (auto _ : state) {
    ProgramSession songloom(binPath("songloom"), pipedOptions(world));
    songloom.writeLine(R"({"id":"l","command":"library"})");
    auto listing = songloom.readJsonLine(60000ms);
    if (!listing || (*listing)["success"] != true) {
      state.SkipWithError("no listing");
      return;
    }
    std::string handle = (*listing)["result"]["items"][0]["item_id"];
    double seconds =
        timed(songloom, Json{{"id", "p"}, {"command", "play"}, {"args", {{"item_id", handle}}}});
    if (seconds < 0) {
      state.SkipWithError("play failed");
      return;
    }
    total += seconds;
    peak = std::max(peak, peakKilobytes(songloom.pid()));
    state.SetIterationTime(seconds);
  }
  state.counters["play_s"] = total / static_cast<double>(state.iterations());
  state.counters["peak_MiB"] = peak / 1024;
}
BENCHMARK(BM_PlayTenThousandTrackPlaylist)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
