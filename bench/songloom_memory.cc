// songloom's resident memory over a long session: 20,000 "now_playing"
// requests (each hands out a fresh handle for the current item) and 5,000
// result pages (listings and their "next_page"), every reply read. The
// handle and cursor stores are capped, so growth should stay within 16 MiB.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/songloom_world.h"

namespace {

using kestrune::Json;
using kestrune::bench::request;
using kestrune::testing::ProgramSession;
using kestrune::testing::RunOptions;

constexpr int kNowPlaying = 20000;
constexpr int kPages = 5000;
constexpr double kGoalMiB = 16;

// Resident memory of a process, from /proc (kB), or -1.
double residentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
  }
  return -1;
}

class Client {
 public:
  explicit Client(ProgramSession& session) : session_(session) {}
  // The reply's result, or nothing (counted) when it failed or never came.
  std::optional<Json> ok(const std::string& command, Json args = Json::object()) {
    std::string id = std::to_string(++next_);
    session_.writeLine(request(id, command, std::move(args)));
    auto reply = session_.readJsonLine(std::chrono::milliseconds(60000));
    if (!reply || reply->value("id", "") != id) {
      ++lost;
      return std::nullopt;
    }
    if ((*reply)["success"] != true) {
      ++failures;
      return std::nullopt;
    }
    return (*reply)["result"];
  }
  int lost = 0;
  int failures = 0;

 private:
  ProgramSession& session_;
  int next_ = 0;
};

// Two pages per round: a listing, then its next page through the cursor.
// Library songs and catalog searches take turns.
int pageRound(Client& client, int round) {
  auto first = round % 2 ? client.ok("search", {{"query", "blue"}, {"limit", 1}})
                         : client.ok("library", {{"kind", "song"}, {"limit", 2}});
  if (!first || !(*first)["next_cursor"].is_string()) return first ? 1 : 0;
  return 1 + (client.ok("next_page", {{"cursor", (*first)["next_cursor"]}}) ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  RunOptions options;
  options.world = kestrune::bench::songloomWorld();
  options.closeStdin = false;
  ProgramSession session(kestrune::bench::songloomBinary(argc, argv), options);
  Client client(session);
  // Warm up so the start figure includes the service and player set-up.
  client.ok("now_playing");
  pageRound(client, 0);
  double start = residentKilobytes(session.pid());
  auto began = std::chrono::steady_clock::now();
  int pages = 0, round = 0;
  for (int i = 0; i < kNowPlaying; ++i) {
    client.ok("now_playing");
    // Pages interleaved with now_playing, so both stores churn together.
    if (i % 4 == 0 && pages < kPages) pages += pageRound(client, round++);
  }
  while (pages < kPages) pages += pageRound(client, round++);
  double end = residentKilobytes(session.pid());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  session.closeStdin();
  auto result = session.wait(std::chrono::milliseconds(60000));

  double growthMiB = (end - start) / 1024;
  std::printf("songloom_memory: %d now_playing, %d pages in %.1f s (%d failed, %d lost)\n",
              kNowPlaying, pages, seconds, client.failures, client.lost);
  std::printf("VmRSS start %.1f MiB, end %.1f MiB, growth %.2f MiB (goal <= %.0f MiB); exit %d\n",
              start / 1024, end / 1024, growthMiB, kGoalMiB, result.exitStatus);
  bool pass = start > 0 && end > 0 && growthMiB <= kGoalMiB && client.lost == 0 &&
              client.failures == 0 && result.exitStatus == 0;
  std::printf("%s\n", pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}
