// songloom over its pipes. Figures: seconds per round trip for each side and
// their ratio (goals: "status" < 2x the echo; a web request < 1.5x bare curl).
#include <curl/curl.h>

#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/piped_program.h"
#include "bench/spawn_timing.h"
#include "testing/music_service.h"
#include "testing/program_runner.h"

namespace {

using namespace std::chrono_literals;
using kestrune::Json;
using kestrune::testing::ProgramSession;
using kestrune::testing::RunOptions;
using Clock = std::chrono::steady_clock;

using kestrune::bench::binPath;
using kestrune::bench::pipedOptions;
using kestrune::bench::roundTrip;

RunOptions songloomOptions(Json music) { return pipedOptions(Json{{"music", std::move(music)}}); }

void report(benchmark::State& state, double ours, double reference) {
  double n = static_cast<double>(state.iterations());
  state.counters["songloom_us"] = ours / n * 1e6;
  state.counters["reference_us"] = reference / n * 1e6;
  state.counters["ratio"] = ours / reference;
}

void BM_StatusAgainstLineEcho(benchmark::State& state) {
  ProgramSession songloom(binPath("songloom"), songloomOptions(Json::object()));
  ProgramSession echo(binPath("line_echo"), pipedOptions());
  const std::string status = R"({"id":"1","command":"status"})";
  roundTrip(songloom, status);  // start-up
  double ours = 0, reference = 0;
  for (auto _ : state) {
    double a = roundTrip(songloom, status), b = roundTrip(echo, status);
    if (a < 0 || b < 0) return state.SkipWithError("no answer");
    ours += a;
    reference += b;
  }
  report(state, ours, reference);
}
BENCHMARK(BM_StatusAgainstLineEcho)->Unit(benchmark::kMicrosecond)->Iterations(20000);

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

void BM_WebRequestAgainstBareCurl(benchmark::State& state) {
  Json music = {{"tokens", {{"developer", "d"}, {"user", "u"}}},
                {"library", {{"songs", {{{"id", "i.1"}, {"name", "One"}, {"artist", "A"}}}}}}};
  kestrune::testing::TestMusicService service(music);
  music["service"] = {{"url", service.url()}};
  ProgramSession songloom(binPath("songloom"), songloomOptions(music));
  const std::string library = R"({"id":"1","command":"library","args":{"kind":"song","limit":1}})";
  if (roundTrip(songloom, library) < 0) return state.SkipWithError("songloom did not answer");

  CURL* curl = curl_easy_init();
  std::string url = service.url() + "/v1/me/library/songs?limit=1&offset=0";
  curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer d");
  headers = curl_slist_append(headers, "Music-User-Token: u");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
  double ours = 0, reference = 0;
  for (auto _ : state) {
    double a = roundTrip(songloom, library);
    auto start = Clock::now();
    CURLcode code = curl_easy_perform(curl);
    double b = std::chrono::duration<double>(Clock::now() - start).count();
    if (a < 0 || code != CURLE_OK) return state.SkipWithError("no answer");
    ours += a;
    reference += b;
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // A fair race: the last two requests the service saw, songloom's and
  // curl's, must be the same request.
  auto received = service.received();
  if (received.size() < 2) return state.SkipWithError("the service saw too little");
  const auto& a = received[received.size() - 2];
  const auto& b = received[received.size() - 1];
  if (a.method != b.method || a.path != b.path || a.rawQuery != b.rawQuery ||
      a.headers != b.headers || a.body != b.body)
    return state.SkipWithError(
        ("the requests differ: " + a.toJson().dump() + " / " + b.toJson().dump()).c_str());
  report(state, ours, reference);
}
BENCHMARK(BM_WebRequestAgainstBareCurl)->Unit(benchmark::kMicrosecond)->Iterations(3000);

}  // namespace
BENCHMARK_MAIN();
