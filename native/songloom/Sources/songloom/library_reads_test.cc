// Reading every track of a playlist against a web API that misbehaves:
// pages that point back at themselves or on and on without tracks.
#include "native/songloom/Sources/songloom/library_reads.h"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "native/songloom/Sources/songloom/fake_music.h"
#include "native/songloom/Sources/songloom/player.h"
#include "native/songloom/Sources/songloom/player_error.h"

namespace kestrune::songloom {
namespace {

struct Outcome {
  std::vector<Json> tracks;
  std::string failure;
};

Outcome readAll(testing::FakeMusic& music) {
  asio::io_context context;
  Player player(music, context.get_executor());
  Outcome outcome;
  asio::co_spawn(context, allPlaylistTracks(player, "p.1", "playlists"),
                 [&](std::exception_ptr error, std::vector<Json> tracks) {
                   outcome.tracks = std::move(tracks);
                   if (!error) return;
                   try {
                     std::rethrow_exception(error);
                   } catch (const PlayerError& e) {
                     outcome.failure = e.code;
                   } catch (...) {
                     outcome.failure = "other";
                   }
                 });
  context.run();
  return outcome;
}

Json firstPage(Json tracksRelationship) {
  return Json{
      {"data", Json::array({{{"id", "p.1"},
                             {"type", "library-playlists"},
                             {"relationships", {{"tracks", std::move(tracksRelationship)}}}}})}};
}

Json track(int n) { return Json{{"id", "i." + std::to_string(n)}, {"type", "library-songs"}}; }

TEST(AllPlaylistTracks, EmptyPagesWithNewNextAddressesEndAtThePageBudget) {
  testing::FakeMusic music;
  int requests = 0;
  music.web = [&](const platform::WebRequest&) {
    ++requests;
    Json page{{"data", Json::array()},
              {"next", "/v1/me/library/playlists/p.1/tracks?offset=" + std::to_string(requests)}};
    if (requests == 1) page = firstPage(page);
    return platform::WebResponse{200, page.dump()};
  };
  Outcome outcome = readAll(music);
  EXPECT_EQ(outcome.failure, "");
  EXPECT_TRUE(outcome.tracks.empty());
  EXPECT_EQ(static_cast<std::size_t>(requests), kTrackPageBudget);
}

TEST(AllPlaylistTracks, ANextSeenBeforeEndsTheRead) {
  testing::FakeMusic music;
  int requests = 0;
  music.web = [&](const platform::WebRequest&) {
    ++requests;
    // Two pages that name each other, each with one track.
    Json page{{"data", Json::array({track(requests)})},
              {"next", std::string("/v1/me/library/playlists/p.1/tracks?offset=") +
                           (requests % 2 ? "1" : "2")}};
    if (requests == 1) page = firstPage(page);
    return platform::WebResponse{200, page.dump()};
  };
  Outcome outcome = readAll(music);
  EXPECT_EQ(outcome.failure, "");
  EXPECT_EQ(requests, 3);  // offset=1, offset=2, then offset=1 again is not followed
  EXPECT_EQ(outcome.tracks.size(), 3u);
}

TEST(AllPlaylistTracks, NoTracksIsEmptyButNoPlaylistIsNotFound) {
  struct Case {
    Json response;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {Json{{"data", Json::array({{{"id", "p.1"}}})}}, ""}, {firstPage(Json{{"meta", {}}}), ""},
      {Json{{"data", Json::array()}}, "not_found"},         {Json::object(), "not_found"},
      {Json{{"data", Json::array({5})}}, "not_found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response.dump());
    testing::FakeMusic music;
    music.web = [&](const platform::WebRequest&) {
      return platform::WebResponse{200, c.response.dump()};
    };
    Outcome outcome = readAll(music);
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_TRUE(outcome.tracks.empty());
  }
}

}  // namespace
}  // namespace kestrune::songloom
