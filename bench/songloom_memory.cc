// songloom's resident memory over long sessions, every reply read:
// - 20,000 "now_playing" requests (each hands out a fresh handle for the
//   current item) and 5,000 result pages (listings and their "next_page");
// - 10,000 mixed requests of which 8,000 are catalog searches that each
//   leave a further batch behind (a cursor the host never follows).
// The handle and cursor stores are capped and nothing else may keep a
// search or a request, so each session's growth should stay within 16 MiB.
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
constexpr int kMixedRequests = 10000;
constexpr int kSearches = kMixedRequests / 5 * 4;
constexpr double kGoalMiB = 16;

int failures = 0;
int lost = 0;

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

struct Growth {
  double startKiB = -1;
  double endKiB = -1;
  double seconds = 0;
  int exitStatus = -1;
};

// Runs `work` in a fresh songloom after a warm-up that includes the service
// and player set-up, and measures VmRSS around it.
template <class Work>
Growth measure(const std::string& binary, Json world, Work&& work) {
  RunOptions options;
  options.world = std::move(world);
  options.closeStdin = false;
  ProgramSession session(binary, options);
  Client client(session);
  client.ok("now_playing");
  pageRound(client, 0);
  client.ok("search", {{"query", "track"}, {"limit", 5}});
  Growth growth;
  growth.startKiB = residentKilobytes(session.pid());
  auto began = std::chrono::steady_clock::now();
  work(client);
  growth.endKiB = residentKilobytes(session.pid());
  growth.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  session.closeStdin();
  growth.exitStatus = session.wait(std::chrono::milliseconds(60000)).exitStatus;
  failures += client.failures;
  lost += client.lost;
  return growth;
}

bool report(const char* what, const Growth& g) {
  double growthMiB = (g.endKiB - g.startKiB) / 1024;
  std::printf(
      "  %s: VmRSS start %.1f MiB, end %.1f MiB, growth %.2f MiB (goal <= %.0f MiB) in "
      "%.1f s; exit %d\n",
      what, g.startKiB / 1024, g.endKiB / 1024, growthMiB, kGoalMiB, g.seconds, g.exitStatus);
  return g.startKiB > 0 && g.endKiB > 0 && growthMiB <= kGoalMiB && g.exitStatus == 0;
}

// The benchmark world with 200 more catalog songs ("Track n"), so a search
// for "track" that shows five leaves 195 behind its cursor.
Json searchWorld() {
  Json world = kestrune::bench::songloomWorld();
  world["music"]["catalog"]["generate"] = {{"count", 200}, {"prefix", "9"}};
  return world;
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary = kestrune::bench::songloomBinary(argc, argv);
  int pages = 0;
  Growth stores = measure(binary, kestrune::bench::songloomWorld(), [&](Client& c) {
    int round = 0;
    for (int i = 0; i < kNowPlaying; ++i) {
      c.ok("now_playing");
      // Pages interleaved with now_playing, so both stores churn together.
      if (i % 4 == 0 && pages < kPages) pages += pageRound(c, round++);
    }
    while (pages < kPages) pages += pageRound(c, round++);
  });
  int searches = 0, mixed = 0;
  Growth batches = measure(binary, searchWorld(), [&](Client& c) {
    for (int i = 0; i < kMixedRequests; ++i) {
      if (i % 5 == 4) {
        // The rest: a library page, now playing.
        if (i % 2) {
          c.ok("library", {{"kind", "song"}, {"limit", 2}});
        } else {
          c.ok("now_playing");
        }
        ++mixed;
      } else {
        auto page = c.ok("search", {{"query", "track"}, {"limit", 5}});
        if (page && (*page)["next_cursor"].is_string()) ++searches;
      }
    }
  });

  std::printf(
      "songloom_memory: %d now_playing and %d pages; %d searches with a further batch "
      "and %d other requests (%d failed, %d lost)\n",
      kNowPlaying, pages, searches, mixed, failures, lost);
  bool pass = report("handles and cursors", stores);
  pass = report("catalog searches", batches) && pass;
  pass = pass && failures == 0 && lost == 0 && searches == kSearches;
  std::printf("%s\n", pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}
