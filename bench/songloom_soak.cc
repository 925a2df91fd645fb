// A soak of one songloom process: 10,000 mixed requests written in small
// batches ahead of the replies, with seeded service faults (statuses and
// delays on library paths, some added while running) and remote commands,
// player changes and access flips sent over the music control channel at
// random moments. Checks one reply per request line, in order, and exit 0
// with nothing on standard error at end of input.
//
// Usage: songloom_soak [songloom binary] (or SONGLOOM_BIN), so the same soak
// runs against an ASan/UBSan or TSan build of songloom.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/songloom_world.h"
#include "testing/music_service.h"

namespace {

using kestrune::Json;
using kestrune::bench::request;
using kestrune::testing::MusicControlClient;
using kestrune::testing::ProgramSession;
using kestrune::testing::RunOptions;

constexpr int kRequests = 10000;
constexpr unsigned kSeed = 20261218;

Json faultRules(std::mt19937& random) {
  auto nths = [&](int count, int range) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
      list.push_back(std::uniform_int_distribution<int>(1, range)(random));
    return list;
  };
  return Json::array({
      {{"path", "/v1/me/library/songs"}, {"nth", nths(60, 1500)}, {"status", 500}},
      {{"path", "/v1/me/library/playlists"}, {"nth", nths(20, 300)}, {"status", 503}},
      {{"path", "/v1/me/library/songs"}, {"nth", nths(40, 1500)}, {"delay", 0.02}},
      {{"path", "/v1/me/library/search"}, {"nth", nths(30, 600)}, {"status", 429}},
      {{"path", "/v1/me/library/search"}, {"nth", nths(30, 600)}, {"rawBody", "not json"}},
  });
}

class Soak {
 public:
  Soak(ProgramSession& session, MusicControlClient& control)
      : session_(session), control_(control) {}

  // Writes a batch of lines, maybe pokes the control channel while they are
  // served, then reads and checks every reply.
  void batch() {
    int lines = std::uniform_int_distribution<int>(1, 8)(random_);
    for (int i = 0; i < lines && sent < kRequests; ++i) writeOne();
    if (chance(0.08)) poke();
    if (std::getenv("SOAK_TRACE")) std::fprintf(stderr, "sent %d\n", sent);
    while (!expected_.empty()) readOne();
  }
  bool done() const { return sent >= kRequests; }

  int sent = 0;
  int ok = 0, failed = 0, invalid = 0, wrong = 0, missing = 0, pokes = 0, pokeFailures = 0;
  std::map<std::string, int> codes;

 private:
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(random_)];
  }

  void send(const std::string& line, std::string id) {
    session_.writeLine(line);
    if (std::getenv("SOAK_TRACE")) std::fprintf(stderr, "> %s\n", line.c_str());
    expected_.push_back(std::move(id));
    ++sent;
  }
  void call(const std::string& command, Json args = Json::object()) {
    std::string id = "r";  // appended, not concatenated: GCC 12 warns falsely on the latter
    id += std::to_string(sent);
    send(request(id, command, std::move(args)), id);
  }

  void writeOne() {
    int kind = std::uniform_int_distribution<int>(0, 15)(random_);
    switch (kind) {
      case 0:
        call("status");
        break;
      case 1:
      case 2:
        call("now_playing");
        break;
      case 3:
        call("search",
             {{"query", pick<std::string>({"blue", "alpha", "zzz", "Blue Two"})}, {"limit", 1}});
        break;
      case 4:
        call("library", chance(0.5) ? Json{{"kind", "song"}, {"limit", 2}} : Json::object());
        break;
      case 5:
        call("search", {{"query", "blue"}, {"source", "library"}, {"kind", "song"}, {"limit", 1}});
        break;
      case 6:
        nextPage();
        break;
      case 7:
        if (!handles_.empty() && chance(0.5)) {
          call("play", {{"item_id", pick(handles_)}});
        } else {
          call("play", {{"query", "blue two"}, {"shuffle", false}});
        }
        break;
      case 8:
        // Rare: "previous" on the first entry changes nothing, so it waits out the whole settle
        // time.
        call("control",
             {{"action", chance(0.04) ? std::string("previous")
                                      : pick<std::string>({"pause", "resume", "next"})}});
        break;
      case 9:
        call("queue", {{"action", "list"}});
        break;
      case 10:
        if (!handles_.empty()) {
          call("queue",
               {{"action", pick<std::string>({"next", "last"})}, {"item_id", pick(handles_)}});
        } else {
          call("queue", {{"action", "list"}});
        }
        break;
      case 11:
        call(pick<std::string>({"stop_everything", "Status", "", "now playing"}));
        break;
      case 12:
        send(pick<std::string>({"not json", "{", "[]", "42", R"({"id":"x"})",
                                R"({"command":"status"})", R"({"id":"y","command":5})",
                                "{\"id\":\"z\",\"command\":\"status\"\xff"}),
             "");
        break;
      case 13:
        send(
            Json{{"id", std::uniform_int_distribution<int>(0, 999)(random_)}, {"command", "status"}}
                .dump(),
            "");
        break;
      case 14:
        call("tracks", {{"item_id", handles_.empty() ? std::string("none") : pick(handles_)}});
        break;
      default:
        call("now_playing", {{"extra", chance(0.5)}});
        break;
    }
  }

  void nextPage() {
    std::string cursor;
    if (!cursors_.empty() && chance(0.7)) {
      cursor = cursors_.front();
      cursors_.pop_front();
      used_.push_back(cursor);
    } else if (!used_.empty() && chance(0.7)) {
      cursor = pick(used_);  // already used: stale
    } else {
      cursor = "c-made-up-" + std::to_string(sent);
    }
    if (used_.size() > 200) used_.erase(used_.begin(), used_.begin() + 100);
    call("next_page", {{"cursor", cursor}});
  }

  void poke() {
    ++pokes;
    int kind = std::uniform_int_distribution<int>(0, 9)(random_);
    Json change;
    if (kind < 5) {
      change = {{"op", "remote-command"},
                {"command", pick<std::string>({"play", "pause", "togglePlayPause", "nextTrack",
                                               "previousTrack", "changePlaybackPosition"})},
                {"position", std::uniform_int_distribution<int>(0, 100)(random_)}};
    } else if (kind < 7) {
      change = {{"op", "player"}, {"advance", 5}};
    } else if (kind < 9) {
      change = {{"op", "service-rule"},
                {"rule",
                 {{"path", "/v1/me/library/.*"},
                  {"nth", {std::uniform_int_distribution<int>(1, 40)(random_)}},
                  {"status", pick<int>({500, 503, 404})}}}};
    } else {
      // Access revoked and granted again while requests are served.
      if (!control_.send({{"op", "music-authorization"}, {"status", "denied"}})) ++pokeFailures;
      change = {{"op", "music-authorization"}, {"status", "authorized"}};
    }
    if (std::getenv("SOAK_TRACE")) std::fprintf(stderr, "control %s\n", change.dump().c_str());
    auto ack = control_.send(change);
    if (!ack || (*ack)["ok"] != true) ++pokeFailures;
  }

  void readOne() {
    std::string id = expected_.front();
    expected_.pop_front();
    auto line = session_.readLine(std::chrono::milliseconds(60000));
    if (!line) {
      ++missing;
      expected_.clear();
      return;
    }
    if (std::getenv("SOAK_TRACE")) std::fprintf(stderr, "< %.200s\n", line->c_str());
    auto parsed = kestrune::parseJson(*line).value;
    if (!parsed || !parsed->is_object()) {
      ++wrong;
      return;
    }
    const Json& reply = *parsed;
    if (id.empty()) {
      bool refused =
          !reply.contains("id") && reply["success"] == false && reply["code"] == "invalid_request";
      refused ? ++invalid : ++wrong;
      return;
    }
    if (reply.value("id", "") != id || !reply["success"].is_boolean()) {
      ++wrong;
      return;
    }
    if (reply["success"] == true) {
      ++ok;
      remember(reply["result"]);
    } else {
      ++failed;
      ++codes[reply.value("code", "?")];
    }
  }

  void remember(const Json& result) {
    if (!result.is_object()) return;
    if (result.contains("next_cursor") && result["next_cursor"].is_string())
      cursors_.push_back(result["next_cursor"]);
    if (cursors_.size() > 50) cursors_.pop_front();
    auto take = [&](const Json& items) {
      if (!items.is_array()) return;
      for (const auto& item : items)
        if (item.is_object() && item.contains("item_id") && item["item_id"].is_string())
          handles_.push_back(item["item_id"]);
    };
    take(result.value("items", Json::array()));
    if (result.contains("current_item") && result["current_item"].is_object())
      take(Json::array({result["current_item"]}));
    if (handles_.size() > 64) handles_.erase(handles_.begin(), handles_.begin() + 32);
  }

  ProgramSession& session_;
  MusicControlClient& control_;
  std::mt19937 random_{kSeed + 1};
  std::deque<std::string> expected_;  // ids of lines awaiting a reply ("" for refused lines)
  std::deque<std::string> cursors_;
  std::vector<std::string> used_;
  std::vector<std::string> handles_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string binary = kestrune::bench::songloomBinary(argc, argv);
  std::mt19937 random(kSeed);
  Json world = kestrune::bench::songloomWorld();
  world["music"]["service"]["rules"] = faultRules(random);
  std::string controlPath = "/tmp/songloom-soak-" + std::to_string(::getpid()) + ".sock";
  RunOptions options;
  options.world = world;
  options.closeStdin = false;
  options.env = {{"KESTRUNE_SIM_MUSIC_CONTROL", controlPath}};
  ProgramSession session(binary, options);
  MusicControlClient control(controlPath);

  auto began = std::chrono::steady_clock::now();
  Soak soak(session, control);
  while (!soak.done() && soak.missing == 0) soak.batch();
  session.closeStdin();
  auto result = session.wait(std::chrono::milliseconds(120000));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  std::printf("songloom_soak: %s\n", binary.c_str());
  std::printf(
      "%d lines in %.1f s: %d succeeded, %d failed, %d refused as invalid; %d wrong, %d missing\n",
      soak.sent, seconds, soak.ok, soak.failed, soak.invalid, soak.wrong, soak.missing);
  std::printf("failure codes:");
  for (const auto& [code, count] : soak.codes) std::printf(" %s=%d", code.c_str(), count);
  std::printf(
      "\ncontrol changes: %d (%d unacknowledged); exit status %d, signal %d, stderr %zu bytes\n",
      soak.pokes, soak.pokeFailures, result.exitStatus, result.signal, result.err.size());
  if (!result.err.empty()) std::printf("stderr:\n%.4000s\n", result.err.c_str());
  bool pass = soak.sent == kRequests && soak.wrong == 0 && soak.missing == 0 &&
              soak.ok + soak.failed + soak.invalid == kRequests && soak.pokeFailures == 0 &&
              result.exitStatus == 0 && result.err.empty();
  std::printf("%s\n", pass ? "PASS" : "FAIL");
  return pass ? 0 : 1;
}
