// The simulated Mac under songloom, as the host sees it through the program:
// framework calls that would never answer end at the platform's default
// deadline, songs end and the player moves on as a real one does, and the
// world is read once for every area of the process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "native/songloom/Sources/songloom/songloom_session.h"
#include "testing/music_service.h"
#include "testing/program_runner.h"

namespace kestrune::testing {
namespace {

using Clock = std::chrono::steady_clock;

const char* kUnavailable =
    "Apple Music could not complete the request. Check your connection and Apple Music "
    "subscription. If connecting fails, Kestrune MusicKit setup may need attention.";

std::string controlPath() {
  static std::atomic<int> counter{0};
  return "/tmp/songloom-stand-in-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) +
         ".sock";
}

// songloom with a world and its music control channel.
class Host : public songloom_test::Songloom {
 public:
  explicit Host(Json music) : Host(std::move(music), controlPath()) {}

  void change(Json change) {
    auto ack = control_.send(change);
    ASSERT_TRUE(ack) << change.dump();
    ASSERT_EQ((*ack)["ok"], true) << ack->dump();
  }
  // Waits until the program has published this title as now playing.
  bool waitForNowPlaying(const std::string& title) {
    for (int i = 0; i < 6000; ++i) {
      for (const auto& info : actions("now-playing-info"))
        if (info["info"].is_object() && info["info"]["title"] == title) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  Host(Json music, const std::string& path)
      : Songloom(RunOptions{.world = Json{{"music", std::move(music)}},
                            .env = {{"KESTRUNE_SIM_MUSIC_CONTROL", path}}}),
        control_(path) {}
  MusicControlClient control_;
};

// --- deadlines ---

TEST(StandInDeadline, CatalogAndSubscriptionCallsThatNeverAnswerFailAtTheScaledDefault) {
  Host host(Json{
      {"catalog",
       {{"songs", {{{"id", "100"}, {"title", "Blue Song"}, {"artist", "Band"}, {"duration", 200}}}},
        {"searchFaults", {{{"term", "stuck"}, {"never", true}}}}}},
      {"subscription", {{"delay", 100000}}},
      // 60 s scaled by 0.01.
      {"service", {{"timeoutScale", 0.01}}}});
  struct Case {
    const char* command;
    Json args;
    const char* call;
  };
  const Case cases[] = {{"search", {{"query", "stuck"}}, "catalog-search"},
                        {"connect", Json::object(), "subscription"}};
  for (const auto& c : cases) {
    auto began = Clock::now();
    Json reply = host.call(c.command, c.args);
    std::chrono::duration<double> waited = Clock::now() - began;
    EXPECT_EQ(reply["code"], "music_unavailable") << c.command << " " << reply.dump();
    EXPECT_EQ(reply["error"], kUnavailable) << c.command;
    EXPECT_GE(waited.count(), 0.6) << c.command;
    // The process serves on.
    EXPECT_EQ(host.ok("search", {{"query", "blue"}})["items"].size(), 1u) << c.command;
  }
  auto deadlines = host.actions("music-deadline");
  ASSERT_EQ(deadlines.size(), std::size(cases));
  for (std::size_t i = 0; i < deadlines.size(); ++i) {
    EXPECT_EQ(deadlines[i]["call"], cases[i].call);
    EXPECT_EQ(deadlines[i]["seconds"], 60);  // the platform's, unscaled
  }
}

// --- song ends ---

Json song(int n, double duration) {
  return Json{{"id", std::to_string(700 + n)},
              {"title", "Song " + std::to_string(n)},
              {"artist", "Band"},
              {"duration", duration}};
}

// Entries e1, e2, e3 of 10, 20 and 30 seconds.
Json threeSongs() {
  Json queue = Json::array();
  for (int n = 1; n <= 3; ++n)
    queue.push_back({{"id", "e" + std::to_string(n)},
                     {"title", "Song " + std::to_string(n)},
                     {"song", song(n, 10.0 * n)}});
  return queue;
}

TEST(SongEnd, OnTheManualClockTheEndOfASongMovesThePlayerOnAsARealOneWould) {
  struct Case {
    const char* name;
    Json player;
    double advance;
    const char* entry;  // current afterwards
    bool playing;
    double position;
  };
  const Case cases[] = {
      {"not yet at the end", {{"current", 0}}, 9.5, "e1", true, 9.5},
      {"at the end: the next entry", {{"current", 0}}, 10, "e2", true, 0},
      {"past the end: the next entry from its start", {{"current", 1}}, 25, "e3", true, 0},
      {"the last entry: playback stops on it", {{"current", 2}}, 30, "e3", false, 0},
      {"repeat one: the same entry again", {{"current", 1}, {"repeat", "one"}}, 20, "e2", true, 0},
      {"repeat all: the first after the last",
       {{"current", 2}, {"repeat", "all"}},
       30,
       "e1",
       true,
       0},
      {"paused: time moves but the song does not end",
       {{"current", 0}, {"status", "paused"}},
       12,
       "e1",
       false,
       12},
  };
  for (const auto& c : cases) {
    Json player{{"queue", threeSongs()}, {"status", "playing"}, {"clock", "manual"}};
    player.update(c.player);
    Host host(Json{{"player", player}});
    host.ok("status");
    host.change({{"op", "player"}, {"advance", c.advance}});
    Json now = host.ok("now_playing");
    EXPECT_EQ(now["queue_entry_id"], c.entry) << c.name;
    EXPECT_EQ(now["playing"], c.playing) << c.name;
    EXPECT_EQ(now["position_seconds"], c.position) << c.name;
    if (!c.playing && std::string(c.entry) == "e3") {
      EXPECT_EQ(now["state"], "stopped") << c.name;
    }
  }
}

TEST(SongEnd, TheNextSongIsAnnouncedAndPublishedAsNowPlaying) {
  Host host(
      Json{{"player", {{"queue", threeSongs()}, {"status", "playing"}, {"clock", "manual"}}}});
  host.ok("status");  // the player exists and observes
  host.change({{"op", "player"}, {"advance", 10}});
  EXPECT_TRUE(host.waitForNowPlaying("Song 2"));
  host.change({{"op", "player"}, {"advance", 20}});
  EXPECT_TRUE(host.waitForNowPlaying("Song 3"));
  Json queue = host.ok("queue");
  EXPECT_EQ(queue["current_entry_id"], "e3");
  EXPECT_EQ(queue["total"], 3);  // moving on keeps the queue
}

TEST(SongEnd, OnTheScaledRealClockASongEndsOnItsOwn) {
  // 3 s at ten times real speed.
  Json queue = Json::array({{{"id", "e1"}, {"title", "Song 1"}, {"song", song(1, 3)}},
                            {{"id", "e2"}, {"title", "Song 2"}, {"song", song(2, 600)}}});
  Host host(Json{{"player", {{"queue", queue}, {"status", "paused"}, {"clockScale", 10}}}});
  host.ok("status");
  auto began = Clock::now();
  host.change({{"op", "player"}, {"status", "playing"}});
  ASSERT_TRUE(host.waitForNowPlaying("Song 2"));
  std::chrono::duration<double> waited = Clock::now() - began;
  EXPECT_GE(waited.count(), 0.3);
  Json now = host.ok("now_playing");
  EXPECT_EQ(now["queue_entry_id"], "e2");
  EXPECT_EQ(now["playing"], true);
  EXPECT_LT(now["position_seconds"].get<double>(), 600);
}

// --- the world ---

// A world given through a FIFO can be read only once: a second reader would
// wait for a writer that never comes, and the program would never answer.
TEST(StandInWorld, IsReadOnceForEveryAreaOfTheProcess) {
  char dir[] = "/tmp/songloom-world-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  std::string fifo = std::string(dir) + "/world.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Json music = {{"player",
                 {{"queue", {{{"id", "e1"}, {"title", "Song 1"}, {"song", song(1, 200)}}}},
                  {"status", "paused"}}}};
  Json desktop = {{"installed",
                   {{{"bundleId", "com.apple.Music"},
                     {"url", "file:///System/Applications/Music.app/"},
                     {"open", "accept"}}}}};
  std::string text = Json{{"music", music}, {"desktop", desktop}}.dump();
  std::thread writer([&] {
    int fd = -1;
    // Until the program opens it for reading (a stop for a program that never does).
    for (int i = 0; i < 6000 && fd < 0; ++i) {
      fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0) return;
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  });
  songloom_test::Songloom songloom(RunOptions{.env = {{"KESTRUNE_SIM_WORLD", fifo}}});
  // The music area and the workspace both answer from that one read.
  EXPECT_EQ(songloom.ok("now_playing")["title"], "Song 1");
  EXPECT_EQ(songloom.ok("control", {{"action", "open_app"}})["title"], "Song 1");
  EXPECT_EQ(songloom.actions("open-application").size(), 1u);
  songloom.session().closeStdin();
  RunResult result = songloom.session().wait(std::chrono::seconds(30));
  writer.join();
  ::unlink(fifo.c_str());
  ::rmdir(dir);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace kestrune::testing
