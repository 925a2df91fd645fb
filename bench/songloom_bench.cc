// songloom over its pipes. Figures: microseconds per round trip for each side
// and their ratio (goals: "status" < 2x the echo; a web request < 1.5x the
// same request from a bare libcurl program over the same pipes).
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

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

// Each side runs a block of round trips on its own, then the other side does:
// songloom keeps polling for a moment after each reply, and a reference timed
// in that moment would run on a machine it keeps awake, so the blocks are
// apart by more than that moment. `ours` and `reference` give one round
// trip's seconds, negative on failure.
constexpr int kBlock = 200;

// The middle one of `samples`, which it reorders.
double median(std::vector<double>& samples) {
  auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
  std::nth_element(samples.begin(), middle, samples.end());
  return *middle;
}

// Counters: each side's mean and median in µs, and the ratio of the means
// and of the medians (the median is the one a stray preemption of either
// process on a shared machine does not move).
template <typename Ours, typename Reference>
void race(benchmark::State& state, Ours ours, Reference reference,
          const char* oursName = "songloom") {
  std::vector<double> oursTimes, referenceTimes;
  for (auto _ : state) {
    for (int i = 0; i < kBlock; ++i) {
      double a = ours();
      if (a < 0) return state.SkipWithError("no answer");
      oursTimes.push_back(a);
    }
    std::this_thread::sleep_for(2ms);
    for (int i = 0; i < kBlock; ++i) {
      double b = reference();
      if (b < 0) return state.SkipWithError("no answer");
      referenceTimes.push_back(b);
    }
    std::this_thread::sleep_for(2ms);
  }
  double oursMean = std::accumulate(oursTimes.begin(), oursTimes.end(), 0.0) / oursTimes.size();
  double referenceMean =
      std::accumulate(referenceTimes.begin(), referenceTimes.end(), 0.0) / referenceTimes.size();
  double oursMedian = median(oursTimes), referenceMedian = median(referenceTimes);
  std::string name = oursName;
  state.counters[name + "_us"] = oursMean * 1e6;
  state.counters["reference_us"] = referenceMean * 1e6;
  state.counters["ratio"] = oursMean / referenceMean;
  state.counters[name + "_median_us"] = oursMedian * 1e6;
  state.counters["reference_median_us"] = referenceMedian * 1e6;
  state.counters["median_ratio"] = oursMedian / referenceMedian;
}

void BM_StatusAgainstLineEcho(benchmark::State& state) {
  ProgramSession songloom(binPath("songloom"), songloomOptions(Json::object()));
  ProgramSession echo(binPath("line_echo"), pipedOptions());
  const std::string status = R"({"id":"1","command":"status"})";
  roundTrip(songloom, status);  // start-up
  race(
      state, [&] { return roundTrip(songloom, status); }, [&] { return roundTrip(echo, status); });
}
BENCHMARK(BM_StatusAgainstLineEcho)->Unit(benchmark::kMillisecond)->Iterations(100);

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// One library song, the tokens both sides send, and the request they make.
Json libraryWorld() {
  return {{"tokens", {{"developer", "d"}, {"user", "u"}}},
          {"library", {{"songs", {{{"id", "i.1"}, {"name", "One"}, {"artist", "A"}}}}}}};
}
const char* const kLibraryPath = "/v1/me/library/songs?limit=1&offset=0";

// The reference: bare libcurl on one kept connection, with the same headers.
class BareCurl {
 public:
  explicit BareCurl(const std::string& url) : curl_(curl_easy_init()) {
    headers_ = curl_slist_append(nullptr, "Authorization: Bearer d");
    headers_ = curl_slist_append(headers_, "Music-User-Token: u");
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &discard);
  }
  ~BareCurl() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(curl_);
  }
  BareCurl(const BareCurl&) = delete;
  BareCurl& operator=(const BareCurl&) = delete;

  // Seconds for one request, negative on failure.
  double time() {
    auto start = Clock::now();
    if (curl_easy_perform(curl_) != CURLE_OK) return -1.0;
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

 private:
  CURL* curl_;
  curl_slist* headers_ = nullptr;
};

const char* const kLibraryRequest =
    R"({"id":"1","command":"library","args":{"kind":"song","limit":1}})";

// Races songloom's library request to `service` against `reference`, then
// holds the race fair: the last request of songloom's last block and the
// reference's last request must be the same request.
template <typename Reference>
void webRace(benchmark::State& state, kestrune::testing::TestMusicService& service,
             Reference reference) {
  Json music = libraryWorld();
  music["service"] = {{"url", service.url()}};
  ProgramSession songloom(binPath("songloom"), songloomOptions(music));
  if (roundTrip(songloom, kLibraryRequest) < 0)
    return state.SkipWithError("songloom did not answer");
  race(
      state, [&] { return roundTrip(songloom, kLibraryRequest); }, reference);
  auto received = service.received();
  if (received.size() < 2 * kBlock) return state.SkipWithError("the service saw too little");
  const auto& a = received[received.size() - 1 - kBlock];
  const auto& b = received[received.size() - 1];
  if (a.method != b.method || a.path != b.path || a.rawQuery != b.rawQuery ||
      a.headers != b.headers || a.body != b.body)
    return state.SkipWithError(
        ("the requests differ: " + a.toJson().dump() + " / " + b.toJson().dump()).c_str());
}

// The goal's race: the same request from `curl_line`, a bare libcurl program
// over the same pipes.
void BM_WebRequestAgainstCurlProgram(benchmark::State& state) {
  kestrune::testing::TestMusicService service(libraryWorld());
  RunOptions options = pipedOptions();
  options.args = {service.url() + kLibraryPath};
  ProgramSession child(binPath("curl_line"), options);
  if (roundTrip(child, "go") < 0) return state.SkipWithError("the child did not answer");
  webRace(state, service, [&] { return roundTrip(child, "go"); });
}
BENCHMARK(BM_WebRequestAgainstCurlProgram)->Unit(benchmark::kMillisecond)->Iterations(15);

// Against bare libcurl inside this process.
void BM_WebRequestAgainstBareCurl(benchmark::State& state) {
  kestrune::testing::TestMusicService service(libraryWorld());
  BareCurl curl(service.url() + kLibraryPath);
  webRace(state, service, [&] { return curl.time(); });
}
BENCHMARK(BM_WebRequestAgainstBareCurl)->Unit(benchmark::kMillisecond)->Iterations(15);

// The same race with `curl_line` in songloom's place: what the pipes and a
// second process cost on this machine, whatever the child does.
void BM_WebRequestFloorAgainstBareCurl(benchmark::State& state) {
  kestrune::testing::TestMusicService service(libraryWorld());
  std::string url = service.url() + kLibraryPath;
  RunOptions options = pipedOptions();
  options.args = {url};
  ProgramSession child(binPath("curl_line"), options);
  if (roundTrip(child, "go") < 0) return state.SkipWithError("the child did not answer");
  BareCurl curl(url);
  race(
      state, [&] { return roundTrip(child, "go"); }, [&] { return curl.time(); }, "child");
}
BENCHMARK(BM_WebRequestFloorAgainstBareCurl)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
BENCHMARK_MAIN();
