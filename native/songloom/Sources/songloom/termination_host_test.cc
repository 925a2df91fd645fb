// songloom under a per-user cap on threads, as a parent may hand one down
// (kestrune_handed_down): it ends on SIGTERM and at end of input with status
// 0 and playback stopped whatever thread the system refuses, and a call that
// needs a refused thread fails as a reply instead of ending the process.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/music_service.h"
#include "testing/program_runner.h"
#include "testing/temp_dir.h"

namespace kestrune::testing {
namespace {

using std::chrono::seconds;

std::string request(const std::string& id, const std::string& command) {
  return Json{{"id", id}, {"command", command}}.dump();
}

std::string statusReply(const std::string& id) {
  return Json{{"id", id},
              {"success", true},
              {"result", {{"authorized", true}, {"authorization", "authorized"}}}}
      .dump();
}

int count(const std::vector<Json>& actions, const std::string& op) {
  int n = 0;
  for (const auto& action : actions) n += action.value("op", "") == op;
  return n;
}

// A song that plays for ten minutes from the start, so stopping it shows.
Json playingMusic() {
  return Json::parse(R"({"player":{"status":"playing","queue":[
    {"id":"e.1","title":"Long","subtitle":"A",
     "song":{"id":"s.1","title":"Long","artist":"A","duration":600}}]}})");
}

class SongloomUnderAThreadCap : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a thread cap that binds needs root to set up";
  }

  // songloom through kestrune_handed_down under `cap`, with `music` as the
  // world's music section.
  static std::unique_ptr<ProgramSession> start(int cap, Json music,
                                               const std::string& controlPath = "") {
    RunOptions options;
    options.args = {"--thread-cap", std::to_string(cap), programPath("songloom")};
    options.world = Json{{"music", std::move(music)}};
    // The sanitizer's leak check at exit needs a thread of its own, which a
    // cap may leave none for.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    options.env["ASAN_OPTIONS"] =
        std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
    if (!controlPath.empty()) options.env["KESTRUNE_SIM_MUSIC_CONTROL"] = controlPath;
    options.closeStdin = false;
    return std::make_unique<ProgramSession>(programPath("kestrune_handed_down"), options);
  }

  // The threads songloom needs at the least: its main thread and whatever a
  // sanitizer's runtime adds once a program starts threads (ThreadSanitizer
  // keeps one of its own), counted with an outside service and a song
  // playing, less the stand-in's timer thread that follows the song.
  int fewestThreads() {
    Json music = playingMusic();
    music["service"] = {{"url", service_.url()}};
    auto session = start(1000, music);
    EXPECT_TRUE(session->writeLine(request("count", "status")));
    EXPECT_EQ(session->readLine(seconds(20)), statusReply("count"));
    int threads = static_cast<int>(session->threadCount()) - 1;
    session->closeStdin();
    session->wait(seconds(60));
    return threads;
  }

  static void expectEndedCleanly(const RunResult& result) {
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(count(result.actions, "player-stop"), 1) << "playback stops on the way out";
  }

  TestMusicService service_;
};

// From the fewest threads songloom can run on to three more, with the
// stand-in's own web service (which takes a thread of its own) and with an
// outside one; the timer thread of the stand-in is the one refused first,
// at the stop on the way out or, with a song playing, at the start.
TEST_F(SongloomUnderAThreadCap, SigtermAndTheEndOfInputEndItWithStatusZeroAndPlaybackStopped) {
  const int fewest = fewestThreads();
  for (int cap = fewest; cap <= fewest + 3; ++cap) {
    for (bool ownService : {false, true}) {
      // Its own service cannot start without a thread to serve on (below).
      if (ownService && cap == fewest) continue;
      for (auto [playing, bySigterm] :
           {std::pair{false, true}, std::pair{true, true}, std::pair{true, false}}) {
        SCOPED_TRACE("a cap of " + std::to_string(cap) + (ownService ? ", its own service" : "") +
                     (playing ? ", a song playing" : "") +
                     (bySigterm ? ", SIGTERM" : ", end of input"));
        Json music = playing ? playingMusic() : Json::object();
        if (!ownService) music["service"] = {{"url", service_.url()}};
        auto session = start(cap, music);
        // Every case runs to its end, so that a failure shows how it ended.
        EXPECT_TRUE(session->writeLine(request("1", "status")));
        EXPECT_EQ(session->readLine(seconds(20)), statusReply("1"));
        EXPECT_LE(session->threadCount(), static_cast<std::size_t>(cap));
        if (bySigterm) {
          session->kill(SIGTERM);
        } else {
          session->closeStdin();
        }
        expectEndedCleanly(session->wait(seconds(60)));
      }
    }
  }
}

// With the control channel's thread taken, the stand-in's timer thread is
// refused: every call that completes on it (the remote commands, which the
// main thread carries out, and the access request of "connect") is refused
// as a failure, never as an abort.
TEST_F(SongloomUnderAThreadCap, CallsThatNeedARefusedThreadFailAndTheProcessGoesOn) {
  TempDir dir;
  const int cap = fewestThreads() + 1;
  Json music = playingMusic();
  music["player"]["status"] = "paused";
  music["service"] = {{"url", service_.url()}};
  auto session = start(cap, music, dir.file("music.sock"));
  ASSERT_TRUE(session->writeLine(request("1", "status")));
  ASSERT_EQ(session->readLine(seconds(20)), statusReply("1"));
  MusicControlClient control(dir.file("music.sock"));
  for (const char* command : {"play", "togglePlayPause", "nextTrack"}) {
    std::optional<Json> answer = control.send({{"op", "remote-command"}, {"command", command}});
    EXPECT_EQ(answer, Json({{"ok", true}})) << command;
  }
  ASSERT_TRUE(session->writeLine(request("2", "connect")));
  std::optional<Json> connect = session->readJsonLine(seconds(20));
  ASSERT_TRUE(connect);
  EXPECT_EQ((*connect)["id"], "2");
  EXPECT_EQ((*connect)["success"], false);
  EXPECT_EQ((*connect)["code"], "music_unavailable");
  ASSERT_TRUE(session->writeLine(request("3", "status")));
  EXPECT_EQ(session->readLine(seconds(20)), statusReply("3"));
  session->kill(SIGTERM);
  RunResult result = session->wait(seconds(60));
  expectEndedCleanly(result);
  EXPECT_EQ(count(result.actions, "remote-status"), 3);
}

// The stand-in's own service without a thread to serve on is a start-up
// failure that says so.
TEST_F(SongloomUnderAThreadCap, ItsOwnServiceRefusedAThreadIsAClearStartUpFailure) {
  auto session = start(fewestThreads(), playingMusic());
  RunResult result = session->wait(seconds(60));
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 70);
  EXPECT_EQ(result.err, "kestrune-sim: music service: no thread to serve on\n");
  EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace kestrune::testing
