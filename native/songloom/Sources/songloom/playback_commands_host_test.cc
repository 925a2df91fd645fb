// "play", "control" and "queue" as the host sees them, on a simulated player
// with a manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "native/songloom/Sources/songloom/songloom_session.h"

namespace kestrune {
namespace {

using songloom_test::handleOf;
using songloom_test::Songloom;

Json song(int n, double duration = 180) {
  return Json{{"id", std::to_string(500 + n)},
              {"title", "Song " + std::to_string(n)},
              {"artist", "Band"},
              {"duration", duration}};
}

Json playerWorld(Json player) {
  Json world = Json::parse(R"({"music":{"catalog":{"songs":[
      {"id":"601","title":"Blue","artist":"Band"},{"id":"602","title":"Blue Two","artist":"Band"}]},
    "library":{"songs":[{"id":"i.1","name":"Blue","catalogId":"601"},
                        {"id":"i.2","name":"Blue Too","catalogId":"602"}]}}})");
  Json queue = Json::array();
  for (int n = 1; n <= 3; ++n)
    queue.push_back({{"id", "e" + std::to_string(n)},
                     {"title", "Song " + std::to_string(n)},
                     {"song", song(n)}});
  Json defaults{{"queue", queue}, {"current", 1}, {"status", "playing"}, {"clock", "manual"}};
  defaults.update(player);
  world["music"]["player"] = defaults;
  return world;
}

TEST(Control, PreviousWaitsForTheEntryOnlyBeforeThreeSeconds) {
  {
    Songloom songloom(playerWorld({{"time", 2.9}, {"skipLatency", 0.3}}));
    EXPECT_EQ(songloom.ok("control", {{"action", "previous"}})["queue_entry_id"], "e1");
  }
  // From 3.0 s "previous" restarts the song; the reply does not wait for it.
  Songloom songloom(playerWorld({{"time", 3.0}, {"skipLatency", 30}}));
  Json result = songloom.ok("control", {{"action", "previous"}});
  EXPECT_EQ(result["queue_entry_id"], "e2");
  EXPECT_GE(result["position_seconds"].get<double>(), 3.0);
}

TEST(Control, APlayerThatNeverSettlesIsWaitedForThirtyPauses) {
  // 30 checks with a 50 ms pause after each that fails: the reply comes no
  // sooner than 1.5 s after the request.
  struct Case {
    const char* name;
    Json player;
    std::string command;
    Json args;
  };
  const Case cases[] = {
      {"pause", {{"pauseLatency", 60}}, "control", {{"action", "pause"}}},
      {"play", {{"status", "stopped"}, {"startLatency", 60}}, "play", {{"query", "blue two"}}},
  };
  for (const Case& c : cases) {
    Songloom songloom(playerWorld(c.player));
    songloom.ok("status");
    auto start = std::chrono::steady_clock::now();
    songloom.ok(c.command, c.args);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500)) << c.name;
  }
}

TEST(Control, ChecksInOrder) {
  Songloom songloom(playerWorld(Json::object()));
  const std::string changed = "track_changed: The song changed. Try again on the current song.";
  EXPECT_EQ(songloom.failure("control", {{"action", "bogus"}, {"expected_track_id", "e1"}}),
            changed);
  EXPECT_EQ(songloom.failure("control", {{"action", "bogus"}, {"expected_track_id", "e2"}}),
            "invalid_argument: Unknown playback control.");
  EXPECT_EQ(songloom.failure("control", {{"action", "bogus"}, {"expected_track_id", 5}}),
            "invalid_argument: Unknown playback control.");
  EXPECT_EQ(songloom.failure("control", {{"action", " "}}),
            "invalid_argument: Provide a valid action.");
  EXPECT_EQ(songloom.failure("control", {{"action", "shuffle"}, {"enabled", "yes"}}),
            "invalid_argument: Set enabled to true or false.");
  EXPECT_EQ(songloom.failure("control", {{"action", "repeat"}, {"mode", "ONE"}}),
            "invalid_argument: Repeat must be off, one, or all.");
  EXPECT_EQ(songloom.failure("control", {{"action", "repeat"}, {"mode", ""}}),
            "invalid_argument: Provide a valid mode.");
  EXPECT_EQ(songloom.ok("control", {{"action", "repeat"}, {"mode", "one"}})["repeat"], "one");
  EXPECT_EQ(songloom.ok("control", {{"action", "shuffle"}, {"enabled", true}})["shuffle"], true);
  EXPECT_EQ(songloom.ok("control", {{"action", "pause"}})["playing"], false);
  EXPECT_EQ(songloom.ok("control", {{"action", "resume"}})["playing"], true);
}

TEST(Control, SeekBounds) {
  Songloom songloom(playerWorld(Json::object()));
  EXPECT_EQ(songloom.ok("control", {{"action", "seek"}, {"seconds", 180}})["position_seconds"],
            180.0);
  EXPECT_EQ(songloom.failure("control", {{"action", "seek"}, {"seconds", 181}}),
            "invalid_argument: The position exceeds the song duration.");
  EXPECT_EQ(songloom.failure("control", {{"action", "seek"}, {"seconds", 86401}}),
            "invalid_argument: Invalid seconds.");
  EXPECT_EQ(songloom.failure("control", {{"action", "seek"}, {"seconds", 1.5}}),
            "invalid_argument: Invalid seconds.");
  EXPECT_EQ(songloom.failure("control", {{"action", "seek"}}),
            "invalid_argument: Choose a valid position in the current song.");
  Songloom empty(playerWorld({{"queue", Json::array()}, {"current", nullptr}}));
  EXPECT_EQ(empty.failure("control", {{"action", "seek"}, {"seconds", 1}}),
            "invalid_argument: Choose a valid position in the current song.");
}

TEST(Queue, ListsTheFirstHundredEntriesAndCountsAll) {
  Json queue = Json::array();
  for (int n = 1; n <= 250; ++n) {
    Json entry{{"id", "e" + std::to_string(n)}, {"title", "Entry " + std::to_string(n)}};
    if (n % 2 == 0) {
      entry["song"] = song(n);
    } else {
      entry["kind"] = "other";
    }
    queue.push_back(entry);
  }
  Songloom songloom(playerWorld({{"queue", queue}, {"current", 0}}));
  Json listing = songloom.ok("queue", {{"action", 3}});
  EXPECT_EQ(listing["total"], 250);
  EXPECT_EQ(listing["entries"].size(), 100u);
  EXPECT_EQ(listing["items"].size(), 50u);
  EXPECT_EQ(listing["items"][0]["entry_id"], "e2");
  EXPECT_EQ(listing["items"][0]["source"], "library");
  EXPECT_EQ(listing["entries"][0],
            Json::parse(R"({"entry_id":"e1","title":"Entry 1","artist":""})"));
  EXPECT_EQ(listing["current_entry_id"], "e1");
  EXPECT_NE(songloom.ok("queue")["items"][0]["item_id"], listing["items"][0]["item_id"]);
  EXPECT_EQ(songloom.failure("queue", {{"action", "clear"}}),
            "invalid_argument: Choose list, next, or last.");
}

TEST(Queue, InsertsWithoutStartingOrStopping) {
  Songloom songloom(playerWorld({{"status", "paused"}}));
  Json songs = songloom.ok("search", {{"query", "blue"}});
  Json listing = songloom.ok("queue", {{"action", "next"}, {"item_id", handleOf(songs, 1)}});
  EXPECT_EQ(listing["total"], 4);
  EXPECT_EQ(listing["entries"][2]["title"], "Blue Two");
  listing = songloom.ok("queue", {{"action", "last"}, {"item_id", handleOf(songs, 0)}});
  EXPECT_EQ(listing["entries"][4]["title"], "Blue");
  EXPECT_EQ(songloom.ok("now_playing")["playing"], false);
}

TEST(Play, BySearchOrHandle) {
  Songloom songloom(playerWorld({{"status", "stopped"}}));
  EXPECT_EQ(songloom.failure("play", {{"query", "blue"}, {"item_id", nullptr}}),
            "invalid_argument: Select an item or search by name, not both.");
  EXPECT_EQ(songloom.failure("play", {{"query", nullptr}}),
            "invalid_argument: Provide a valid query.");
  EXPECT_EQ(songloom.failure("play", Json::object()), "invalid_argument: Provide a valid item_id.");
  EXPECT_EQ(songloom.failure("play", {{"query", "nothing at all"}, {"shuffle", true}}),
            "not_found: No matching music found. Include the song and artist.");
  EXPECT_EQ(songloom.ok("now_playing")["shuffle"], false);
  EXPECT_EQ(songloom.failure("play", {{"query", "blue"}, {"source", "library"}}),
            "ambiguous_item: Several library items match. Search your library and select the "
            "intended one.");
  Json playing = songloom.ok("play", {{"query", "blue two"}, {"shuffle", false}});
  EXPECT_EQ(playing["title"], "Blue Two");
  EXPECT_EQ(playing["playing"], true);
  EXPECT_EQ(playing["current_item"]["source"], "catalog");
  Json library = songloom.ok("play", {{"query", "too"}, {"source", "library"}});
  EXPECT_EQ(library["title"], "Blue Two");
}

TEST(Play, CatalogSelectionsNeedASubscriptionThatPlaysButInsertionsDoNot) {
  Json world = playerWorld(Json::object());
  world["music"]["subscription"] = {{"canPlay", false}};
  Songloom songloom(world);
  Json songs = songloom.ok("search", {{"query", "blue"}});
  EXPECT_EQ(
      songloom.failure("play", {{"item_id", handleOf(songs)}}),
      "subscription_required: An active Apple Music subscription is required to play full songs.");
  EXPECT_EQ(songloom.ok("queue")["total"], 3);
  EXPECT_EQ(songloom.ok("queue", {{"action", "next"}, {"item_id", handleOf(songs)}})["total"], 4);
}

}  // namespace
}  // namespace kestrune

namespace kestrune {
namespace {

using songloom_test::Songloom;

Json musicAppWorld(Json installed) {
  Json world = playerWorld(Json::object());
  world["desktop"] = {{"installed", std::move(installed)}};
  return world;
}

Json musicApp(Json open, std::optional<std::string> error = std::nullopt) {
  Json app{{"bundleId", "com.apple.Music"},
           {"url", "file:///System/Applications/Music.app/"},
           {"open", std::move(open)},
           {"launches", {{"pid", 700}, {"name", "Music"}, {"bundleId", "com.apple.Music"}}}};
  if (error) app["error"] = *error;
  return app;
}

TEST(OpenApp, EachOutcomeOfOpeningTheMusicApp) {
  {
    Songloom songloom(musicAppWorld(Json::array()));
    EXPECT_EQ(songloom.failure("control", {{"action", "open_app"}}),
              "app_unavailable: Apple Music is not installed on this Mac.");
    EXPECT_TRUE(songloom.actions("open-application").empty());
  }
  for (Json app : {musicApp("refuse"), musicApp("accept", "broken")}) {
    Songloom songloom(musicAppWorld(Json::array({app})));
    EXPECT_EQ(songloom.failure("control", {{"action", "show_player"}}),
              "launch_failed: Could not open Apple Music. Try opening it from the Dock.");
  }
  for (Json open : {Json("accept"), Json(0.2)}) {
    Songloom songloom(musicAppWorld(Json::array({musicApp(open)})));
    EXPECT_EQ(songloom.ok("control", {{"action", "open_app"}})["player"], "Kestrune");
    auto opens = songloom.actions("open-application");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["application"], "file:///System/Applications/Music.app/");
    EXPECT_EQ(opens[0]["activates"], true);
  }
  // An app that opens without a running application and without an error.
  Json bare = musicApp("accept");
  bare.erase("launches");
  Songloom songloom(musicAppWorld(Json::array({bare})));
  EXPECT_EQ(songloom.ok("control", {{"action", "open_app"}})["player"], "Kestrune");
}

TEST(OpenApp, AnOpenThatNeverCompletesStillEndsAtSigterm) {
  Songloom songloom(musicAppWorld(Json::array({musicApp("never")})));
  songloom.ok("status");
  ASSERT_TRUE(songloom.session().writeLine(
      R"({"id":"x","command":"control","args":{"action":"open_app"}})"));
  // Wait until the open was asked for, then end the process.
  for (int i = 0; i < 500 && songloom.actions("open-application").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(songloom.actions("open-application").size(), 1u);
  songloom.session().kill(SIGTERM);
  auto result = songloom.session().wait();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.outLines().size(), 1u);  // "status" only; the open got no reply
}

}  // namespace
}  // namespace kestrune
