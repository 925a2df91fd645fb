// Playing library playlists and matching library items to the catalog, as the
// host sees it: what plays, what is refused, and which requests went out.
#include <gtest/gtest.h>

#include "native/songloom/Sources/songloom/songloom_session.h"

namespace kestrune {
namespace {

using songloom_test::handleOf;
using songloom_test::Songloom;

Json playlistWorld(Json playlist, std::int64_t catalogSongs = 300, std::int64_t pageSize = 100) {
  Json world = Json::parse(R"({"music":{"catalog":{},"library":{},"service":{}}})");
  world["music"]["catalog"]["generate"] = {{"count", catalogSongs}, {"prefix", "9"}};
  world["music"]["library"]["playlists"] = Json::array({std::move(playlist)});
  world["music"]["service"]["pageSize"] = pageSize;
  return world;
}

Json generated(std::int64_t count) {
  return Json{{"id", "p.big"},
              {"name", "Big"},
              {"generate", {{"count", count}, {"prefix", "i.g"}, {"catalogPrefix", "9"}}}};
}

std::vector<Json> catalogLookups(const Songloom& songloom) {
  std::vector<Json> found;
  for (const auto& action : songloom.actions("catalog-resource")) {
    if (action["filter"] == "id") found.push_back(action["values"]);
  }
  return found;
}

TEST(PlayPlaylist, TenThousandTracksPlayAndOneMoreIsTooLarge) {
  {
    Songloom songloom(playlistWorld(generated(10000), 10000, 1000));
    Json playing = songloom.ok("play", {{"item_id", handleOf(songloom.ok("library"))}});
    EXPECT_EQ(playing["title"], "Track 1");
    EXPECT_EQ(songloom.ok("queue")["total"], 10000);
    EXPECT_EQ(catalogLookups(songloom).size(), 100u);
  }
  Songloom songloom(playlistWorld(generated(10001), 10001, 1000));
  EXPECT_EQ(songloom.failure("play", {{"item_id", handleOf(songloom.ok("library"))}}),
            "playlist_too_large: This playlist exceeds the current 10,000-song limit.");
  EXPECT_TRUE(catalogLookups(songloom).empty());
}

TEST(PlayPlaylist, TwoHundredFiftyTracksAreLookedUpAsHundredHundredFiftyWithoutRepeats) {
  Json playlist = generated(250);
  Songloom songloom(playlistWorld(playlist));
  songloom.ok("play", {{"item_id", handleOf(songloom.ok("library"))}});
  auto lookups = catalogLookups(songloom);
  ASSERT_EQ(lookups.size(), 3u);
  EXPECT_EQ(lookups[0].size(), 100u);
  EXPECT_EQ(lookups[1].size(), 100u);
  EXPECT_EQ(lookups[2].size(), 50u);
  EXPECT_EQ(songloom.ok("queue")["total"], 250);

  // A song listed twice plays twice but is asked for once per request.
  Json repeated = Json::parse(R"({"id":"p.r","name":"Twice","tracks":[
      {"id":"i.a","name":"A","catalogId":"91"},{"id":"i.b","name":"B","catalogId":"92"},
      {"id":"i.c","name":"A again","catalogId":"91"}]})");
  Songloom twice(playlistWorld(repeated));
  twice.ok("play", {{"item_id", handleOf(twice.ok("library"))}});
  ASSERT_EQ(catalogLookups(twice).size(), 1u);
  EXPECT_EQ(catalogLookups(twice)[0], Json::array({"91", "92"}));
  Json queue = twice.ok("queue");
  ASSERT_EQ(queue["total"], 3);
  EXPECT_EQ(queue["items"][0]["title"],
            queue["items"][2]["title"]);             // order kept despite reversed answers
  EXPECT_EQ(queue["items"][1]["title"], "Track 2");  // catalog song "9" + "2"
}

TEST(PlayPlaylist, ALaterPageThatFailsFailsTheWholeRead) {
  Json world = playlistWorld(generated(250));
  world["music"]["service"]["rules"] = Json::parse(
      R"([{"method":"GET","path":"/v1/me/library/playlists/p.big/tracks","status":500}])");
  Songloom songloom(world);
  EXPECT_EQ(songloom.failure("play", {{"item_id", handleOf(songloom.ok("library"))}}),
            "music_unavailable: Apple Music could not complete this request (HTTP 500). Check "
            "access, subscription and whether the selected playlist is editable.");
  EXPECT_TRUE(catalogLookups(songloom).empty());
  EXPECT_EQ(songloom.ok("queue")["total"], 0);
}

TEST(PlayPlaylist, ANextThatRepeatsEndsTheRead) {
  Json playlist = generated(250);
  playlist["nextOverride"] = "/v1/me/library/playlists/p.big/tracks?offset=100";
  Songloom songloom(playlistWorld(playlist));
  songloom.ok("play", {{"item_id", handleOf(songloom.ok("library"))}});
  // First page, then offset 100 once; its "next" names itself and ends it.
  EXPECT_EQ(songloom.ok("queue")["total"], 200);
  std::size_t pageReads = 0;
  for (const auto& url : songloom.webUrls())
    pageReads += url.find("/tracks?offset=100") != std::string::npos;
  EXPECT_EQ(pageReads, 1u);
}

TEST(PlayPlaylist, EmptyAndUnavailable) {
  Json world = playlistWorld(Json::parse(R"({"id":"p.e","name":"Empty"})"));
  world["music"]["library"]["playlists"].push_back(
      Json::parse(R"({"id":"p.m","name":"Missing","tracks":[{"id":"i.a","catalogId":"91"},
                     {"id":"i.x","catalogId":"99999"}]})"));
  world["music"]["library"]["playlists"].push_back(
      Json::parse(R"({"id":"p.u","name":"Unreadable","unreadable":true})"));
  Songloom songloom(world);
  Json playlists = songloom.ok("library");
  EXPECT_EQ(songloom.failure("play", {{"item_id", handleOf(playlists, 0)}}),
            "empty_playlist: This playlist has no playable songs.");
  EXPECT_EQ(songloom.failure("play", {{"item_id", handleOf(playlists, 1)}}),
            "unavailable: A selected song is unavailable in your storefront.");
  EXPECT_EQ(songloom.failure("play", {{"item_id", handleOf(playlists, 2)}}),
            "music_unavailable: Apple Music could not complete this request (HTTP 404). Check "
            "access, subscription and whether the selected playlist is editable.");
  EXPECT_EQ(songloom.ok("queue")["total"], 0);
}

// Library songs reach the catalog by their play parameters, their catalog
// relationship, or a request for their catalog match, in that order.
TEST(CatalogMatch, LibrarySongFieldsThenTheRelationshipRequest) {
  Json world = playlistWorld(Json::parse(R"({"id":"p.1","name":"Mix","tracks":[
      {"id":"i.a","name":"A","catalogId":"91","catalogRelationship":"95"},
      {"id":"i.b","name":"B","catalogRelationship":"92"},
      {"id":"l.c","name":"C"}]})"));
  world["music"]["library"]["songs"] = Json::parse(R"([{"id":"l.c","name":"C","catalogMatch":"93"},
      {"id":"l.d","name":"D"}])");
  world["music"]["library"]["playlists"][0]["tracks"][2] = "l.c";
  world["music"]["library"]["playlists"].push_back(
      Json::parse(R"({"id":"p.2","name":"No match","tracks":["l.d"]})"));
  Songloom songloom(world);
  Json playlists = songloom.ok("library");
  songloom.ok("play", {{"item_id", handleOf(playlists, 0)}});
  EXPECT_EQ(catalogLookups(songloom).at(0), Json::array({"91", "92", "93"}));
  std::size_t matchRequests = 0;
  for (const auto& url : songloom.webUrls())
    matchRequests += url.find("/catalog") != std::string::npos;
  EXPECT_EQ(matchRequests, 1u);
  EXPECT_NE(songloom.webUrls().back().find("/v1/me/library/songs/l.c/catalog"), std::string::npos);
  EXPECT_EQ(songloom.failure("play", {{"item_id", handleOf(playlists, 1)}}),
            "unavailable: This library item has no Apple Music catalog match.");
}

Json queuedSongsWorld(Json songs) {
  Json world = Json::parse(R"({"music":{"catalog":{"songs":[
      {"id":"111","title":"Same","artist":"Band","album":"Album","isrc":"X1",
       "url":"https://music.apple.com/us/album/album/1?i=111","artwork":"https://art/{w}x{h}.jpg"},
      {"id":"112","title":"Twin","artist":"Band","album":"Album","isrc":"X2"},
      {"id":"113","title":"Twin","artist":"Band","album":"Album","isrc":"X2"},
      {"id":"114","title":"Other","artist":"Band","album":"Elsewhere","isrc":"X3"},
      {"id":"115","title":"Match","artist":"Band","album":"Album","isrc":"X4"}]},
    "library":{"songs":[{"id":"i.only","name":"x","catalogMatch":"116"}]},"player":{}}})");
  Json queue = Json::array();
  for (auto& song : songs) queue.push_back(Json{{"title", song["title"]}, {"song", song}});
  world["music"]["player"]["queue"] = queue;
  return world;
}

std::string favoriteQuery(Songloom& songloom, const std::string& handle) {
  Json reply = songloom.call("favorite", {{"item_id", handle}});
  if (reply["success"] != true) return reply.value("code", "");
  for (const auto& action : songloom.actions("web-request")) {
    std::string url = action.value("url", "");
    if (action["method"] == "POST") return url.substr(url.find('?') + 1);
  }
  return "";
}

TEST(CatalogMatch, EachAttemptForSongsOfTheQueue) {
  // Queue songs are library songs of the framework: link, then ISRC, then
  // the relationship request.
  struct Case {
    const char* song;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      // Its own website link, whatever its id.
      {R"({"id":"l.1","title":"T","artist":"A","url":"https://music.apple.com/us/album/x/9?i=500"})",
       "ids%5Bsongs%5D=500"},
      {R"({"id":"l.1","title":"T","artist":"A","url":"https://music.apple.com/us/song/t/501"})",
       "ids%5Bsongs%5D=501"},
      // A link on another host, or a non-numeric "i", goes on to the ISRC.
      {R"({"id":"l.1","title":"Match","artist":"Band","album":"Album","isrc":"X4",
          "url":"https://elsewhere.example/us/song/t/501"})",
       "ids%5Bsongs%5D=115"},
      {R"({"id":"l.1","title":"Match","artist":"Band","album":"Album","isrc":"X4",
          "url":"https://music.apple.com/us/song/t/501?i=abc"})",
       "ids%5Bsongs%5D=115"},
      // Two recordings, or one on another album: ambiguous, and no fallback.
      {R"({"id":"l.1","title":"Twin","artist":"Band","album":"Album","isrc":"X2"})",
       "ambiguous_item"},
      {R"({"id":"l.1","title":"Other","artist":"Band","album":"Album","isrc":"X3"})",
       "ambiguous_item"},
      // "i." skips the ISRC and asks for the catalog relationship.
      {R"({"id":"i.only","title":"Match","artist":"Band","album":"Album","isrc":"X4"})",
       "ids%5Bsongs%5D=116"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.song);
    Songloom songloom(queuedSongsWorld(Json::array({Json::parse(c.song)})));
    Json queue = songloom.ok("queue");
    ASSERT_EQ(queue["items"].size(), 1u);
    EXPECT_EQ(favoriteQuery(songloom, handleOf(queue)), c.outcome);
  }
}

TEST(CatalogMatch, ASongsOwnLinkWinsOverACachedRowOfTheSameTitle) {
  // The catalog row of "Same" (111) is cached for its artwork; a different
  // recording with the same title, artist and album names its own page.
  Songloom songloom(queuedSongsWorld(Json::array({Json::parse(
      R"({"id":"l.2","title":"Same","artist":"Band","album":"Album",
          "url":"https://music.apple.com/us/album/album/1?i=222"})")})));
  songloom.ok("search", {{"query", "same"}});
  Json queue = songloom.ok("queue");
  EXPECT_EQ(favoriteQuery(songloom, handleOf(queue)), "ids%5Bsongs%5D=222");
  // Without a link of its own, the cached row's link is used.
  Songloom noLink(queuedSongsWorld(Json::array(
      {Json::parse(R"({"id":"l.2","title":"Same","artist":"Band","album":"Album"})")})));
  noLink.ok("search", {{"query", "same"}});
  EXPECT_EQ(favoriteQuery(noLink, handleOf(noLink.ok("queue"))), "ids%5Bsongs%5D=111");
}

TEST(LibraryWrites, IdsThatWouldSplitAreRefusedBeforeAnythingIsSent) {
  Json world = queuedSongsWorld(Json::array());
  world["music"]["library"]["songs"] = Json::parse(R"([
      {"id":"i.1","name":"One","catalogId":"1,2"},{"id":"i.2","name":"Two","catalogId":"7"},
      {"id":"i.3","name":"Three","catalogRelationship":"8"}])");
  Songloom songloom(world);
  Json songs = songloom.ok("library", {{"kind", "song"}});
  EXPECT_EQ(
      songloom.failure("add_to_library", {{"item_ids", {handleOf(songs, 1), handleOf(songs, 0)}}}),
      "unavailable: This music item cannot be edited through Apple Music.");
  for (const auto& action : songloom.actions("web-request")) EXPECT_NE(action["method"], "POST");
  Json written =
      songloom.ok("add_to_library",
                  {{"item_ids", {handleOf(songs, 1), handleOf(songs, 2), handleOf(songs, 1)}}});
  EXPECT_EQ(written["requested_count"], 3);
  EXPECT_EQ(written["http_status"], 202);
  EXPECT_NE(songloom.webUrls().back().find("/v1/me/library?ids%5Bsongs%5D=7,8,7"),
            std::string::npos);
}

}  // namespace
}  // namespace kestrune
