// Searching, listing and reading the library as the host sees it: the real
// program on a simulated world, its replies and the requests it sent.
#include <gtest/gtest.h>

#include "native/songloom/Sources/songloom/songloom_session.h"

namespace kestrune {
namespace {

using songloom_test::handleOf;
using songloom_test::Songloom;

Json baseWorld() {
  return Json::parse(R"({"music":{
    "catalog":{
      "songs":[
        {"id":"100","title":"Blue Song","artist":"Band","album":"Blue","duration":200},
        {"id":"101","title":"Blue Two","artist":"Band","album":"Blue"},
        {"id":"102","title":"Blue Three","artist":"Band","album":"Blue"},
        {"id":"200","title":"Alpha","artist":"A"},{"id":"201","title":"Beta","artist":"B"},
        {"id":"202","title":"Gamma","artist":"C"},{"id":"203","title":"Delta","artist":"D"}],
      "albums":[{"id":"a1","title":"Blue","artist":"Band","tracks":["100","101"]},
                {"id":"a2","title":"Bare","artist":"Band","noTracks":true}],
      "searchFaults":[]},
    "library":{
      "songs":[{"id":"i.1","name":"Blue Song","artist":"Band","album":"Blue","catalogId":"100"},
               {"id":"i.2","name":"Red","artist":"Band","catalogRelationship":"101"},
               {"id":"i.3","name":"Green","artist":"Band","catalogMatch":"102"}],
      "playlists":[{"id":"p.1","name":"Mix","tracks":["i.1","i.2","i.3"]}]},
    "service":{"pageSize":2}}})");
}

TEST(SearchMany, GroupsFollowTheQueriesWhateverOrderTheSearchesFinishIn) {
  Json world = baseWorld();
  world["music"]["catalog"]["searchFaults"] =
      Json::parse(R"([{"term":"alpha","delay":0.3},{"term":"beta","delay":0.2},
                      {"term":"gamma","delay":0.1},{"term":"blue","delay":0}])");
  Songloom songloom(world);
  Json result = songloom.ok("search_many",
                            {{"queries", {"alpha", "beta", "gamma", "blue", "none", "alpha"}}});
  const std::vector<std::string> titles = {"Alpha", "Beta", "Gamma", "Blue Song", "", "Alpha"};
  ASSERT_EQ(result["groups"].size(), titles.size());
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const Json& group = result["groups"][i];
    EXPECT_EQ(group["query"], Json::array({"alpha", "beta", "gamma", "blue", "none", "alpha"})[i]);
    if (titles[i].empty()) {
      EXPECT_TRUE(group["items"].empty());
    } else {
      EXPECT_EQ(group["items"][0]["title"], titles[i]);
    }
  }
  EXPECT_EQ(result["groups"][3]["items"].size(), 3u);
}

TEST(SearchMany, OneFailingSearchCancelsTheOthersAndFailsTheCommand) {
  Json world = baseWorld();
  world["music"]["catalog"]["searchFaults"] =
      Json::parse(R"([{"term":"stuck","never":true},{"term":"also stuck","never":true},
                      {"term":"broken","delay":0.05,"error":true}])");
  Songloom songloom(world);
  // The blank query fails its argument check at once; the searches that
  // would never answer are cancelled and awaited, so the reply still comes.
  EXPECT_EQ(songloom.failure("search_many", {{"queries", {"stuck", " ", "also stuck"}}}),
            "invalid_argument: Provide a valid query.");
  EXPECT_EQ(songloom.failure("search_many", {{"queries", {"stuck", "broken", "blue"}}}),
            "music_unavailable: Apple Music could not complete the request. Check your connection "
            "and Apple Music subscription. If connecting fails, Kestrune MusicKit setup may need "
            "attention.");
  EXPECT_EQ(songloom.ok("status")["authorized"], true);
  EXPECT_EQ(songloom.actions("catalog-search").size(), 5u);
}

TEST(SearchMany, RejectsAnythingButOneToTwentyStrings) {
  Songloom songloom(baseWorld());
  Json twentyOne = Json::array();
  for (int i = 0; i < 21; ++i) twentyOne.push_back("blue");
  for (Json args : {Json::object(), Json{{"queries", Json::array()}}, Json{{"queries", twentyOne}},
                    Json{{"queries", "abc"}}, Json{{"queries", {"a", 1}}}}) {
    SCOPED_TRACE(args.dump());
    EXPECT_EQ(songloom.failure("search_many", args),
              "invalid_argument: Provide 1\u201320 song searches.");
  }
  Json twenty = Json::array();
  for (int i = 0; i < 20; ++i) twenty.push_back("blue");
  EXPECT_EQ(songloom.ok("search_many", {{"queries", twenty}})["groups"].size(), 20u);
}

TEST(SearchMany, HiddenCursorsFillTheCursorStore) {
  Json world = baseWorld();
  world["music"]["catalog"]["generate"] = {{"count", 50}, {"prefix", "9"}};
  Songloom songloom(world);
  Json first = songloom.ok("search", {{"query", "track"}, {"limit", 1}});
  Json queries = Json::array();
  for (int i = 0; i < 20; ++i) queries.push_back("track");
  for (int round = 0; round < 4; ++round) songloom.ok("search_many", {{"queries", queries}});
  // 81 cursors so far: the earlier one still works.
  Json kept = songloom.ok("search", {{"query", "track"}, {"limit", 1}});
  songloom.ok("next_page", {{"cursor", kept["next_cursor"]}});
  songloom.ok("search_many", {{"queries", queries}});  // the 101st cursor empties the store
  EXPECT_EQ(songloom.failure("next_page", {{"cursor", first["next_cursor"]}}),
            "stale_cursor: List music again; this page has expired.");
}

TEST(Search, ArgumentChecksInOrder) {
  Songloom songloom(baseWorld());
  const std::string unsupported =
      "invalid_argument: Select song, playlist or album in library or catalog.";
  for (Json limit : {Json(0), Json(26), Json(2.5), Json(true), Json(nullptr)}) {
    EXPECT_EQ(songloom.failure("search", {{"query", "blue"}, {"limit", limit}}),
              "invalid_argument: Invalid limit.");
  }
  EXPECT_EQ(songloom.failure("search", {{"query", "blue"}, {"source", "Catalog"}, {"limit", 0}}),
            unsupported);
  EXPECT_EQ(
      songloom.ok("search", {{"query", "blue"}, {"source", 5}, {"limit", 25.0}})["items"].size(),
      3u);
  std::size_t searches = songloom.actions("catalog-search").size();
  EXPECT_EQ(songloom.failure("search", {{"query", "blue"}, {"kind", "artist"}}), unsupported);
  EXPECT_EQ(songloom.actions("catalog-search").size(), searches + 1);  // searched, then refused
  Json albums = songloom.ok("search", {{"query", "blue"}, {"kind", "album"}});
  EXPECT_EQ(albums["items"][0]["kind"], "album");
  EXPECT_EQ(albums["items"][0]["track_count"], 2);
  // A library search passes any kind on.
  EXPECT_TRUE(
      songloom.ok("search", {{"query", "blue"}, {"source", "library"}, {"kind", "artist"}})["items"]
          .empty());
  EXPECT_NE(songloom.webUrls().back().find("types=library-artists"), std::string::npos);
}

TEST(Pages, CursorsServeOnceAndCatalogBatchesContinue) {
  Songloom songloom(baseWorld());
  Json first = songloom.ok("search", {{"query", "blue"}, {"limit", 1}});
  ASSERT_TRUE(first["next_cursor"].is_string());
  Json second = songloom.ok("next_page", {{"cursor", first["next_cursor"]}});
  EXPECT_EQ(second["items"].size(), 2u);
  EXPECT_TRUE(second["next_cursor"].is_null());
  EXPECT_EQ(songloom.failure("next_page", {{"cursor", first["next_cursor"]}}),
            "stale_cursor: List music again; this page has expired.");
  EXPECT_EQ(songloom.failure("next_page", {{"cursor", " "}}),
            "invalid_argument: Provide a valid cursor.");
}

TEST(Library, ValidatesIntegersBeforeTheKindAndPagesThroughTheService) {
  Songloom songloom(baseWorld());
  EXPECT_EQ(songloom.failure("library", {{"kind", "album"}, {"offset", -1}}),
            "invalid_argument: Invalid offset.");
  EXPECT_EQ(songloom.failure("library", {{"kind", "album"}, {"limit", 101}}),
            "invalid_argument: Invalid limit.");
  EXPECT_EQ(songloom.failure("library", {{"kind", "album"}}),
            "invalid_argument: List library songs or playlists.");
  Json songs = songloom.ok("library", {{"kind", "song"}, {"limit", 2}});
  ASSERT_EQ(songs["items"].size(), 2u);
  Json rest = songloom.ok("next_page", {{"cursor", songs["next_cursor"]}});
  ASSERT_EQ(rest["items"].size(), 1u);
  EXPECT_EQ(rest["items"][0]["title"], "Green");
  EXPECT_NE(songloom.webUrls()[0].find("me/library/songs?limit=2&offset=0"), std::string::npos);
  // One web resource, one handle, however often it is listed.
  Json again = songloom.ok("library", {{"kind", "song"}, {"limit", 2}});
  EXPECT_EQ(handleOf(again), handleOf(songs));
}

TEST(Tracks, OfWebAndCatalogSelections) {
  Songloom songloom(baseWorld());
  Json playlists = songloom.ok("library");
  Json tracks = songloom.ok("tracks", {{"item_id", handleOf(playlists)}});
  ASSERT_EQ(tracks["items"].size(), 2u);
  Json more = songloom.ok("next_page", {{"cursor", tracks["next_cursor"]}});
  EXPECT_EQ(more["items"][0]["title"], "Green");
  EXPECT_EQ(songloom.failure("tracks", {{"item_id", handleOf(tracks)}}),
            "invalid_argument: Choose a playlist or album.");
  Json albums = songloom.ok("search", {{"query", "b"}, {"kind", "album"}});
  Json albumTracks = songloom.ok("tracks", {{"item_id", handleOf(albums)}});
  EXPECT_EQ(albumTracks["items"].size(), 2u);
  EXPECT_EQ(albumTracks["items"][0]["source"], "catalog");
  Json bare = songloom.ok("tracks", {{"item_id", handleOf(albums, 1)}});
  EXPECT_EQ(bare, Json::parse(R"({"items":[],"next_cursor":null})"));
  Json songs = songloom.ok("search", {{"query", "blue"}});
  EXPECT_EQ(songloom.failure("tracks", {{"item_id", handleOf(songs)}}),
            "invalid_argument: Select an album or playlist.");
  EXPECT_EQ(songloom.failure("tracks", {{"item_id", " " + handleOf(songs)}}),
            "stale_item: Search or list music again to select a current item.");
}

TEST(LibraryPaths, IdentifiersStayInsideOneSegment) {
  Json world = baseWorld();
  world["music"]["library"]["playlists"] = Json::parse(R"([
      {"id":"a?b=c#d","name":"Query"},
      {"id":"../../catalog/us/songs","name":"Dots"},
      {"id":"..","name":"Up"}])");
  Songloom songloom(world);
  Json playlists = songloom.ok("library");
  ASSERT_EQ(playlists["items"].size(), 3u);
  std::map<std::string, std::string> handles;
  for (const auto& row : playlists["items"]) handles[row["title"]] = row["item_id"];
  std::size_t before = songloom.webUrls().size();
  EXPECT_EQ(songloom.ok("tracks", {{"item_id", handles["Query"]}})["items"].size(), 0u);
  EXPECT_NE(songloom.webUrls().back().find("/v1/me/library/playlists/a%3Fb%3Dc%23d?include="),
            std::string::npos)
      << songloom.webUrls().back();
  for (const char* title : {"Dots", "Up"}) {
    EXPECT_EQ(songloom.failure("tracks", {{"item_id", handles[title]}}).substr(0, 17),
              "music_unavailable");
  }
  EXPECT_EQ(songloom.webUrls().size(), before + 1);  // refused paths were never sent
}

TEST(LibraryPaths, NextAddressesAreCheckedAfterDecoding) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/v1/me/library/..%2F..%2Fcatalog%2Fus%2Fsongs", false},
      {"/v1/me/library/%2e%2e/catalog", false},
      {"https://api.music.apple.com/v1/me/library/playlists/p.1/tracks?offset=2", false},
      {"/v1/catalog/us/songs?ids=1", false},
      {"/v1/me/library/playlists/p.1/tracks?offset=1&offset=2", true},
  };
  for (const auto& [next, followed] : cases) {
    SCOPED_TRACE(next);
    Json world = baseWorld();
    world["music"]["library"]["playlists"][0]["nextOverride"] = next;
    Songloom songloom(world);
    Json tracks = songloom.ok("tracks", {{"item_id", handleOf(songloom.ok("library"))}});
    EXPECT_EQ(tracks["next_cursor"].is_string(), followed);
    if (!followed) continue;
    songloom.ok("next_page", {{"cursor", tracks["next_cursor"]}});
    EXPECT_NE(songloom.webUrls().back().find("/v1/me/library/playlists/p.1/tracks?offset=2"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace kestrune
