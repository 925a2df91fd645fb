// songloom as the host runs it: a world, standard input and output, the exit
// status, the action log, the music control channel and the web service.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/music_service.h"
#include "testing/program_runner.h"

namespace kestrune::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const char* kInvalid =
    R"({"success":false,"code":"invalid_request","error":"Invalid player request."})";

std::string controlPath() {
  static std::atomic<int> counter{0};
  return "/tmp/songloom-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) +
         ".sock";
}

Json world(Json music) { return Json{{"music", std::move(music)}}; }

std::vector<std::string> ops(const std::vector<Json>& actions) {
  std::vector<std::string> names;
  for (const auto& a : actions) names.push_back(a.value("op", ""));
  return names;
}

std::vector<Json> opsNamed(const std::vector<Json>& actions, const std::string& op) {
  std::vector<Json> found;
  for (const auto& a : actions)
    if (a.value("op", "") == op) found.push_back(a);
  return found;
}

Json request(const std::string& id, const std::string& command, Json args = Json::object()) {
  return Json{{"id", id}, {"command", command}, {"args", std::move(args)}};
}

// A line of exactly `bytes` bytes: {"id":"x","command":"status","pad":"aaa…"}.
std::string paddedStatus(std::size_t bytes, const std::string& padUnit = "a") {
  std::string head = R"({"id":"x","command":"status","pad":")";
  std::string tail = R"("})";
  std::string pad;
  while (head.size() + pad.size() + padUnit.size() + tail.size() <= bytes) pad += padUnit;
  while (head.size() + pad.size() + tail.size() < bytes) pad += "a";
  return head + pad + tail;
}

bool waitForOp(ProgramSession& session, const std::string& op) {
  for (int i = 0; i < 1000; ++i) {
    if (!opsNamed(session.actions(), op).empty()) return true;
    ::usleep(5000);
  }
  return false;
}

// --- the request loop ---

TEST(SongloomRequestLoop, EveryMalformedLineGetsOneInvalidReplyAndWellFormedOnesKeepTheirId) {
  struct Case {
    const char* name;
    std::string line;
    std::string reply;  // exact line, or "" to check the id and code only
    std::string id;
    std::string code;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  std::vector<Case> cases = {
      {"empty line", "", kInvalid, "", ""},
      {"white space", " \t ", kInvalid, "", ""},
      {"array", R"([{"id":"a","command":"status"}])", kInvalid, "", ""},
      {"numeric id", R"({"id":7,"command":"status"})", kInvalid, "", ""},
      {"no command", R"({"id":"a"})", kInvalid, "", ""},
      {"no id", R"({"command":"status"})", kInvalid, "", ""},
      {"numeric command", R"({"id":"a","command":5})", kInvalid, "", ""},
      {"a number too large for a double", R"({"id":"a","command":"status","n":1e400})", kInvalid,
       "", ""},
      {"invalid bytes outside strings", "{\"id\":\"a\",\xFF\"command\":\"status\"}", kInvalid, "",
       ""},
      {"a NUL byte and more after the object",
       std::string(R"({"id":"x","command":"status"})") + '\0' + "garbage", kInvalid, "", ""},
      {"empty id", R"({"id":"","command":"status"})",
       R"({"id":"","success":true,"result":{"authorized":true,"authorization":"authorized"}})", "",
       ""},
      {"invalid bytes inside a string", "{\"id\":\"u\xFF\",\"command\":\"status\"}",
       "{\"id\":\"u" + fffd +
           "\",\"success\":true,\"result\":{\"authorized\":true,\"authorization\":\"authorized\"}}",
       "", ""},
      {"CR LF", "{\"id\":\"cr\",\"command\":\"status\"}\r",
       R"({"id":"cr","success":true,"result":{"authorized":true,"authorization":"authorized"}})",
       "", ""},
      {"args that is not an object", R"({"id":"s","command":"status","args":["x"]})",
       R"({"id":"s","success":true,"result":{"authorized":true,"authorization":"authorized"}})", "",
       ""},
      {"letter case", R"({"id":"c","command":"Status"})", "", "c", "invalid_argument"},
      {"trailing space", R"({"id":"t","command":"status "})", "", "t", "invalid_argument"},
      {"empty word", R"({"id":"e","command":""})", "", "e", "invalid_argument"},
      {"65535 bytes", paddedStatus(65535),
       R"({"id":"x","success":true,"result":{"authorized":true,"authorization":"authorized"}})", "",
       ""},
      {"65536 bytes", paddedStatus(65536), kInvalid, "", ""},
      {"65535 bytes and a CR", paddedStatus(65535) + "\r",
       R"({"id":"x","success":true,"result":{"authorized":true,"authorization":"authorized"}})", "",
       ""},
      // One invalid byte becomes three: 65533 raw bytes count 65535.
      {"replacement reaching 65535", paddedStatus(65532).insert(40, "\xFF"),
       R"({"id":"x","success":true,"result":{"authorized":true,"authorization":"authorized"}})", "",
       ""},
      {"replacement reaching 65536", paddedStatus(65533).insert(40, "\xFF"), kInvalid, "", ""},
      {"far too long", std::string(300000, ' '), kInvalid, "", ""},
  };
  std::string input;
  for (const auto& c : cases) input += c.line + "\n";
  input += R"({"id":"last","command":"status"})";  // no line feed
  RunResult result = runProgram(programPath("songloom"), RunOptions{.stdinData = input});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  auto lines = result.outLines();
  ASSERT_EQ(lines.size(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    if (!c.reply.empty()) {
      EXPECT_EQ(lines[i], c.reply) << c.name;
    } else {
      Json reply = *parseJson(lines[i]).value;
      EXPECT_EQ(reply["id"], c.id) << c.name;
      EXPECT_EQ(reply["success"], false) << c.name;
      EXPECT_EQ(reply["code"], c.code) << c.name;
    }
  }
  EXPECT_THAT(lines.back(), HasSubstr(R"("id":"last","success":true)"));
  // The stop's own change notification may still be published after it.
  EXPECT_EQ(opsNamed(result.actions, "player-stop").size(), 1u);
}

TEST(SongloomRequestLoop, ManyPipelinedRequestsAreAnsweredInOrder) {
  std::string input;
  for (int i = 0; i < 1000; ++i) input += request(std::to_string(i), "status").dump() + "\n";
  RunResult result = runProgram(programPath("songloom"), RunOptions{.stdinData = input});
  auto lines = result.outLines();
  ASSERT_EQ(lines.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ((*parseJson(lines[i]).value)["id"], std::to_string(i));
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(SongloomRequestLoop, ANonBlockingInputIsWaitedForAndNotTakenAsItsEnd) {
  RunOptions options;
  options.closeStdin = false;
  options.nonBlockingStdin = true;
  ProgramSession session(programPath("songloom"), options);
  // Each request is written after the reply before it, so the program finds
  // its input empty in between.
  for (const char* id : {"a", "b", "c"}) {
    ASSERT_TRUE(session.writeLine(request(id, "status").dump()));
    auto reply = session.readJsonLine();
    ASSERT_TRUE(reply) << id;
    EXPECT_EQ((*reply)["id"], id);
  }
  session.closeStdin();
  RunResult result = session.wait();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
}

// The host's end of songloom's input may be shared with others (a parent,
// a shell): songloom reads it in the mode it finds it in, and every way out
// leaves it so.
TEST(SongloomRequestLoop, AnInputSharedWithTheParentKeepsItsBlockingMode) {
  auto nonBlocking = [](int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; };
  for (bool bySigterm : {true, false}) {
    SCOPED_TRACE(bySigterm ? "SIGTERM" : "end of input");
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ProgramSession session(programPath("songloom"), RunOptions{.sharedStdin = input[0]});
    std::string line = request("s", "status").dump() + "\n";
    ASSERT_EQ(::write(input[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ASSERT_TRUE(session.readLine());
    EXPECT_FALSE(nonBlocking(input[0])) << "while songloom serves";
    if (bySigterm) session.kill(SIGTERM);
    ::close(input[1]);
    RunResult result = session.wait();
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_FALSE(nonBlocking(input[0])) << "once songloom has ended";
    ::close(input[0]);
  }
}

TEST(SongloomRequestLoop, EndOfInputWithoutRequestsStopsPlaybackAndExitsZero) {
  RunResult result = runProgram(programPath("songloom"), RunOptions{});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  ASSERT_FALSE(result.actions.empty());
  EXPECT_EQ(result.actions.front()["op"], "player-stop");
}

TEST(SongloomRequestLoop, AnUnreadableWorldIsReportedWithStatus70) {
  RunResult result =
      runProgram(programPath("songloom"),
                 RunOptions{.world = world({{"authorization", {{"status", "maybe"}}}})});
  EXPECT_EQ(result.exitStatus, 70);
  EXPECT_THAT(result.err, HasSubstr("kestrune-sim: "));
  EXPECT_EQ(result.out, "");
}

// SIGTERM's handling is songloom's first code, before main and before the
// libraries it loads start up, so a SIGTERM at any moment of the start ends
// it with status 0. The host here starts it with SIGTERM blocked and sends
// the signal after a pause of up to 1 to 256 ms: one that comes before any
// code of songloom's has run waits in the mask and is taken as soon as that
// code runs, one that comes later finds the handler in place.
TEST(SongloomTermination, ASigtermAtAnyMomentOfTheStartEndsWithStatusZero) {
  std::mt19937 random(35);
  for (int trial = 0; trial < 27; ++trial) {
    ProgramSession session(programPath("songloom"),
                           RunOptions{.closeStdin = false, .blockedSignals = {SIGTERM}});
    int longest = 1000 << (trial % 9);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, longest)(random)));
    session.kill(SIGTERM);
    ASSERT_TRUE(session.exitsWithin(std::chrono::seconds(30))) << "trial " << trial;
    RunResult result = session.wait();
    EXPECT_EQ(result.signal, 0) << "trial " << trial;
    EXPECT_EQ(result.exitStatus, 0) << "trial " << trial;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }
}

// How long a SIGTERM sent right after the spawn can still end songloom by
// the signal is how long the loader takes before songloom's first code:
// mapping the libraries the program names. Those are the C library's own,
// a test build's sanitizer runtimes and utf8proc; libcurl and libmicrohttpd,
// with the thirty-odd libraries they bring, are opened when the music area
// first needs them.
TEST(SongloomTermination, TheLoaderMapsOnlyTheLibrariesTheStartNeeds) {
  RunResult result =
      runProgram(programPath("songloom"), RunOptions{.env = {{"LD_TRACE_LOADED_OBJECTS", "1"}}});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // Each line names one object: "name => path (address)" or "path (address)".
  const std::set<std::string> needed = {
      "linux-vdso", "ld-linux-x86-64", "libc",        "libm",    "libdl",    "libpthread", "librt",
      "libgcc_s",   "libstdc++",       "libutf8proc", "libasan", "libubsan", "libtsan"};
  std::vector<std::string> others;
  for (const std::string& line : result.outLines()) {
    std::istringstream words(line);
    std::string object;
    words >> object;
    object = object.substr(object.rfind('/') + 1);
    if (!needed.contains(object.substr(0, object.find(".so")))) others.push_back(line);
  }
  EXPECT_THAT(result.out, HasSubstr("libc.so.6"));
  EXPECT_THAT(others, IsEmpty()) << result.out;
}

// --- access and the dispatcher ---

TEST(SongloomAccess, StatusAnswersWithoutAccessAndEveryOtherWordNeedsIt) {
  std::string input = request("s", "status", {{"ignored", true}}).dump() + "\n" +
                      request("n", "now_playing").dump() + "\n" +
                      request("u", "no_such_command").dump() + "\n";
  RunResult result = runProgram(
      programPath("songloom"),
      RunOptions{.world = world({{"authorization", {{"status", "denied"}}}}), .stdinData = input});
  auto lines = result.outLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            R"({"id":"s","success":true,"result":{"authorized":false,"authorization":"denied"}})");
  const std::string denied =
      R"(,"success":false,"code":"permission_required","error":"Connect Apple Music in Apps and allow Music access in macOS Privacy & Security )"
      "\xE2\x86\x92"
      R"( Media & Apple Music."})";
  EXPECT_EQ(lines[1], R"({"id":"n")" + denied);
  EXPECT_EQ(lines[2], R"({"id":"u")" + denied);
  EXPECT_TRUE(opsNamed(result.actions, "music-auth-request").empty());  // no dialog
}

struct ConnectCase {
  const char* name;
  Json music;
  std::string code;  // "" for success
};

TEST(SongloomConnect, Outcomes) {
  const ConnectCase cases[] = {
      {"granted at the dialog",
       {{"authorization", {{"status", "notDetermined"}, {"answer", "granted"}}}},
       ""},
      {"refused at the dialog",
       {{"authorization", {{"status", "notDetermined"}, {"answer", "refused"}}}},
       "permission_required"},
      {"refused earlier", {{"authorization", {{"status", "denied"}}}}, "permission_required"},
      {"no catalog playback", {{"subscription", {{"canPlay", false}}}}, "subscription_required"},
      {"developer token fails",
       {{"tokens", {{"developerError", "developerTokenRequestFailed"}}}},
       "setup_required"},
      {"subscription needs setup",
       {{"subscription", {{"error", "privacyAcknowledgementRequired"}}}},
       "sign_in_required"},
      {"storefront 500",
       {{"service", {{"rules", {{{"path", "/v1/me/storefront"}, {"status", 500}}}}}}},
       "music_unavailable"},
      {"storefront 401",
       {{"service", {{"rules", {{{"path", "/v1/me/storefront"}, {"status", 401}}}}}}},
       "permission_required"},
      {"storefront 304",
       {{"service", {{"rules", {{{"path", "/v1/me/storefront"}, {"status", 304}}}}}}},
       "api_error"},
  };
  for (const auto& c : cases) {
    RunResult result =
        runProgram(programPath("songloom"),
                   RunOptions{.world = world(c.music),
                              .stdinData = request("c", "connect", {{"x", 1}}).dump() + "\n"});
    auto lines = result.outLines();
    ASSERT_EQ(lines.size(), 1u) << c.name;
    Json reply = *parseJson(lines[0]).value;
    EXPECT_EQ(reply["id"], "c") << c.name;
    if (c.code.empty()) {
      EXPECT_EQ(reply["result"],
                (Json{{"authorized", true}, {"can_play", true}, {"cloud_library", true}}))
          << c.name;
    } else {
      EXPECT_EQ(reply["code"], c.code) << c.name << " " << lines[0];
    }
    if (c.code == "api_error") {
      EXPECT_EQ(reply["error"], "Apple Music could not complete the request (HTTP 304).");
    }
    if (std::string(c.name) == "storefront 500") {
      EXPECT_EQ(
          reply["error"],
          "Apple Music could not complete this request (HTTP 500). Check access, subscription and "
          "whether the selected playlist is editable.");
    }
  }
}

TEST(SongloomConnect, DialogNeverAnsweredThenSigtermExitsZeroWithoutReply) {
  ProgramSession session(
      programPath("songloom"),
      RunOptions{
          .world = world({{"authorization", {{"status", "notDetermined"}, {"answer", "never"}}}}),
          .closeStdin = false});
  session.writeLine(request("c", "connect").dump());
  ASSERT_TRUE(waitForOp(session, "music-auth-request"));
  session.kill(SIGTERM);
  RunResult result = session.wait();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.actions.back()["op"], "player-stop");
}

TEST(SongloomConnect, SigtermWhileTheWebRequestHangs) {
  TestMusicService service;
  service.addRule({{"path", "/v1/me/storefront"}, {"hang", true}});
  ProgramSession session(
      programPath("songloom"),
      RunOptions{.world = world({{"service", {{"url", service.url()}}}}), .closeStdin = false});
  session.writeLine(request("c", "connect").dump());
  ASSERT_TRUE(service.service().waitForRequests(1, std::chrono::seconds(10)));
  session.kill(SIGTERM);
  RunResult result = session.wait();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.actions.back()["op"], "player-stop");
  service.service().releaseHangs();
}

TEST(SongloomConnect, EndOfInputWhileWaitingOnTheNetworkStillAnswers) {
  TestMusicService service;
  service.addRule({{"path", "/v1/me/storefront"}, {"delay", 0.3}});
  RunResult result = runProgram(programPath("songloom"),
                                RunOptions{.world = world({{"service", {{"url", service.url()}}}}),
                                           .stdinData = request("c", "connect").dump() + "\n" +
                                                        request("s", "status").dump() + "\n"});
  auto lines = result.outLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr(R"("id":"c","success":true)"));
  EXPECT_THAT(lines[1], HasSubstr(R"("id":"s","success":true)"));
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(opsNamed(result.actions, "player-stop").size(), 1u);
}

TEST(SongloomConnect, TokensNeverLeaveTheHeaders) {
  const std::string developer = "dev-SECRET-4711", user = "user-SECRET-0815";
  Json music = {{"tokens", {{"developer", developer}, {"user", user}}}};
  TestMusicService service(music);
  // The service echoes every request header back in an error body.
  service.addRule({{"path", "/v1/me/storefront"}, {"status", 500}, {"echoHeaders", true}});
  music["service"] = {{"url", service.url()}};
  ProgramSession session(programPath("songloom"),
                         RunOptions{.world = world(music), .closeStdin = false});
  session.writeLine(request("c", "connect").dump());
  auto reply = session.readLine();
  ASSERT_TRUE(reply);
  session.closeStdin();
  RunResult result = session.wait();
  for (const auto& secret : {developer, user}) {
    EXPECT_THAT(*reply + result.out, Not(HasSubstr(secret)));
    EXPECT_THAT(result.err, Not(HasSubstr(secret)));
    for (const auto& action : result.actions) EXPECT_THAT(action.dump(), Not(HasSubstr(secret)));
  }
  auto received = service.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].headers["authorization"], "Bearer " + developer);
  EXPECT_EQ(received[0].headers["music-user-token"], user);
  EXPECT_EQ(received[0].rawQuery, "");
  EXPECT_EQ(received[0].headers.count("content-type"), 0u);
  EXPECT_EQ(received[0].method, "GET");
}

// --- remote commands and now playing ---

Json playerWorld(Json player) { return world({{"player", std::move(player)}}); }

const Json kSongEntry = {
    {"id", "q1"},
    {"title", "Song One"},
    {"subtitle", "Artist One"},
    {"song", {{"id", "s1"}, {"title", "Song One"}, {"artist", "Artist One"}, {"duration", 200}}}};

struct RemoteCase {
  const char* name;
  Json change;
  std::string status;  // player status before
  int expected;
  std::string playerOp;  // the player call it leads to, or ""
};

TEST(SongloomRemoteCommands, EachTargetAnswersAndActsOnTheMainThread) {
  const RemoteCase cases[] = {
      {"play", {{"command", "play"}}, "paused", 0, "player-play"},
      {"pause", {{"command", "pause"}}, "playing", 0, "player-pause"},
      {"toggle while paused plays", {{"command", "togglePlayPause"}}, "paused", 0, "player-play"},
      {"toggle while playing pauses",
       {{"command", "togglePlayPause"}},
       "playing",
       0,
       "player-pause"},
      {"next", {{"command", "nextTrack"}}, "playing", 0, "player-next"},
      {"previous", {{"command", "previousTrack"}}, "playing", 0, "player-previous"},
      {"position",
       {{"command", "changePlaybackPosition"}, {"position", 12.5}},
       "playing",
       0,
       "player-set-time"},
      {"position event of another type",
       {{"command", "changePlaybackPosition"}, {"eventType", "other"}},
       "playing",
       200,
       ""},
      {"NaN position",
       {{"command", "changePlaybackPosition"}, {"position", "NaN"}},
       "playing",
       200,
       ""},
      {"infinite position",
       {{"command", "changePlaybackPosition"}, {"position", "Infinity"}},
       "playing",
       200,
       ""},
      {"negative position",
       {{"command", "changePlaybackPosition"}, {"position", -1}},
       "playing",
       200,
       ""},
  };
  for (const auto& c : cases) {
    std::string path = controlPath();
    ProgramSession session(
        programPath("songloom"),
        RunOptions{.world = playerWorld(
                       {{"queue", {kSongEntry}}, {"status", c.status}, {"clock", "manual"}}),
                   .env = {{"KESTRUNE_SIM_MUSIC_CONTROL", path}},
                   .closeStdin = false});
    MusicControlClient control(path);
    // Targets are registered once the player exists, before any line is read.
    session.writeLine(request("ready", "status").dump());
    ASSERT_TRUE(session.readLine()) << c.name;
    Json change = c.change;
    change["op"] = "remote-command";
    auto ack = control.send(change);
    ASSERT_TRUE(ack) << c.name;
    EXPECT_EQ((*ack)["ok"], true) << c.name;
    // The action was posted to the main thread before this request.
    session.writeLine(request("s", "status").dump());
    ASSERT_TRUE(session.readLine()) << c.name;
    session.closeStdin();
    RunResult result = session.wait();
    auto statuses = opsNamed(result.actions, "remote-status");
    ASSERT_EQ(statuses.size(), 1u) << c.name;
    EXPECT_EQ(statuses[0]["statuses"], Json::array({c.expected})) << c.name;
    auto names = ops(result.actions);
    for (const char* op :
         {"player-play", "player-pause", "player-next", "player-previous", "player-set-time"}) {
      bool present = std::find(names.begin(), names.end(), op) != names.end();
      EXPECT_EQ(present, c.playerOp == op) << c.name << " " << op;
    }
    if (c.playerOp == "player-set-time") {
      EXPECT_EQ(opsNamed(result.actions, "player-set-time")[0]["time"], 12.5);
    }
  }
}

TEST(SongloomNowPlaying, StateObjectForEachKindOfEntry) {
  Json songNoDuration = kSongEntry;
  songNoDuration["song"].erase("duration");
  struct Case {
    const char* name;
    Json player;
    std::vector<std::string> keys;
  } cases[] = {
      {"no entry",
       {{"queue", Json::array()}},
       {"player", "playing", "state", "position_seconds", "shuffle", "repeat"}},
      {"a song",
       {{"queue", {kSongEntry}}, {"shuffle", "songs"}, {"repeat", "one"}},
       {"player", "playing", "state", "position_seconds", "shuffle", "repeat", "title", "artist",
        "queue_entry_id", "duration_seconds", "current_item"}},
      {"not a song",
       {{"queue", {{{"id", "v"}, {"title", "Video"}, {"kind", "other"}}}}},
       {"player", "playing", "state", "position_seconds", "shuffle", "repeat", "title", "artist",
        "queue_entry_id"}},
      {"a song without duration",
       {{"queue", {songNoDuration}}},
       {"player", "playing", "state", "position_seconds", "shuffle", "repeat", "title", "artist",
        "queue_entry_id", "current_item"}},
  };
  for (const auto& c : cases) {
    RunResult result =
        runProgram(programPath("songloom"),
                   RunOptions{.world = playerWorld(c.player),
                              .stdinData = request("1", "now_playing").dump() + "\n" +
                                           request("2", "now_playing").dump() + "\n"});
    auto lines = result.outLines();
    ASSERT_EQ(lines.size(), 2u) << c.name;
    Json first = (*parseJson(lines[0]).value)["result"];
    Json second = (*parseJson(lines[1]).value)["result"];
    std::vector<std::string> keys;
    for (const auto& [k, v] : first.items()) keys.push_back(k);
    EXPECT_EQ(keys, c.keys) << c.name;
    EXPECT_EQ(first["player"], "Kestrune");
    if (first.contains("current_item")) {
      EXPECT_NE(first["current_item"]["item_id"], second["current_item"]["item_id"]) << c.name;
      EXPECT_EQ(first["current_item"]["source"], "library");
    }
    if (std::string(c.name) == "a song") {
      EXPECT_EQ(first["shuffle"], true);
      EXPECT_EQ(first["repeat"], "one");
      EXPECT_EQ(first["artist"], "Artist One");
      EXPECT_EQ(first["duration_seconds"], 200);
    }
    if (std::string(c.name) == "no entry") {
      EXPECT_EQ(first["shuffle"], false);
      EXPECT_EQ(first["repeat"], "off");
    }
  }
}

TEST(SongloomNowPlaying, PublishedOnEveryChangeAndClearedWithTheStateKept) {
  std::string path = controlPath();
  ProgramSession session(
      programPath("songloom"),
      RunOptions{.world = playerWorld(
                     {{"queue", {kSongEntry}}, {"status", "paused"}, {"clock", "manual"}}),
                 .env = {{"KESTRUNE_SIM_MUSIC_CONTROL", path}},
                 .closeStdin = false});
  MusicControlClient control(path);
  // The player observes changes once it exists, before any line is read.
  session.writeLine(request("ready", "status").dump());
  ASSERT_TRUE(session.readLine());
  ASSERT_TRUE(control.send({{"op", "player"}, {"status", "playing"}, {"time", 3}}));
  ASSERT_TRUE(waitForOp(session, "now-playing-state"));
  ASSERT_TRUE(control.send({{"op", "player"}, {"clear", true}}));
  for (int i = 0; i < 1000; ++i) {
    auto infos = opsNamed(session.actions(), "now-playing-info");
    if (!infos.empty() && infos.back()["info"].is_null()) break;
    ::usleep(5000);
  }
  session.closeStdin();
  RunResult result = session.wait();
  auto names = ops(result.actions);
  auto infos = opsNamed(result.actions, "now-playing-info");
  ASSERT_GE(infos.size(), 2u);
  EXPECT_EQ(infos.front()["info"], (Json{{"title", "Song One"},
                                         {"artist", "Artist One"},
                                         {"elapsed", 3},
                                         {"rate", 1.0},
                                         {"duration", 200}}));
  EXPECT_TRUE(infos.back()["info"].is_null());
  // Clearing publishes no playback state: the last one stays "playing".
  auto last = std::find(names.rbegin(), names.rend(), "now-playing-info");
  EXPECT_EQ(std::find(names.rbegin(), last, "now-playing-state"), last);
  EXPECT_EQ(opsNamed(result.actions, "now-playing-state").back()["state"], "playing");
}

TEST(SongloomAccess, RevokedBetweenRequestsStopsPlaybackAndForgetsHandlesAndCursors) {
  std::string path = controlPath();
  Json catalog = {{"songs", Json::array()}};
  for (int i = 1; i <= 3; ++i)
    catalog["songs"].push_back(
        {{"id", "c" + std::to_string(i)}, {"title", "Blue " + std::to_string(i)}, {"artist", "A"}});
  Json music = {{"player", {{"queue", {kSongEntry}}, {"status", "playing"}}}, {"catalog", catalog}};
  ProgramSession session(programPath("songloom"),
                         RunOptions{.world = world(music),
                                    .env = {{"KESTRUNE_SIM_MUSIC_CONTROL", path}},
                                    .closeStdin = false});
  MusicControlClient control(path);
  auto ask = [&](const Json& line) {
    session.writeLine(line.dump());
    auto reply = session.readJsonLine();
    return reply ? *reply : Json::object();
  };
  Json page = ask(request(
      "1", "search", {{"query", "Blue"}, {"source", "catalog"}, {"kind", "song"}, {"limit", 1}}));
  ASSERT_EQ(page["success"], true) << page.dump();
  std::string cursor = page["result"]["next_cursor"];
  std::string item = page["result"]["items"][0]["item_id"];
  ASSERT_TRUE(control.send({{"op", "music-authorization"}, {"status", "denied"}}));
  EXPECT_EQ(ask(request("2", "now_playing"))["code"], "permission_required");
  ASSERT_TRUE(control.send({{"op", "music-authorization"}, {"status", "authorized"}}));
  Json third = ask(request("3", "now_playing"));
  EXPECT_EQ(third["result"]["state"], "stopped");
  EXPECT_EQ(ask(request("4", "next_page", {{"cursor", cursor}}))["code"], "stale_cursor");
  EXPECT_EQ(ask(request("5", "tracks", {{"item_id", item}}))["code"], "stale_item");
  session.closeStdin();
  RunResult result = session.wait();
  EXPECT_EQ(opsNamed(result.actions, "player-stop").size(), 2u);  // access check, end of input
}

}  // namespace
}  // namespace kestrune::testing
