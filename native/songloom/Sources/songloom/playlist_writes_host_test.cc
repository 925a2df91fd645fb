// Playlist creation and track addition with read-back verification, against
// a service whose writes show up at once, late, never, or beside a change
// made elsewhere.
#include <gtest/gtest.h>

#include "native/songloom/Sources/songloom/songloom_session.h"

namespace kestrune {
namespace {

using songloom_test::handleOf;
using songloom_test::Songloom;

const char* kUnverified =
    "Apple accepted the playlist update; library sync is pending. Do not repeat the write.";
const char* kVerified = "Verified the selected songs in the playlist.";

Json writesWorld(Json writes) {
  Json world = Json::parse(R"({"music":{
    "catalog":{"songs":[{"id":"301","title":"First","artist":"A"},{"id":"302","title":"Second","artist":"A"}],
               "albums":[{"id":"a1","title":"Record","artist":"A","tracks":["301"]}]},
    "library":{"songs":[{"id":"i.1","name":"Old","catalogId":"301"}],
               "playlists":[{"id":"p.mine","name":"Mine","tracks":["i.1"]},
                            {"id":"p.theirs","name":"Theirs","canEdit":false}]},
    "service":{}}})");
  world["music"]["service"]["writes"] = std::move(writes);
  return world;
}

struct Fixture {
  explicit Fixture(Json writes) : songloom(writesWorld(std::move(writes))) {
    Json playlists = songloom.ok("library");
    mine = handleOf(playlists, 0);
    theirs = handleOf(playlists, 1);
    Json songs = songloom.ok("search", {{"query", "a"}});
    first = handleOf(songs, 0);
    second = handleOf(songs, 1);
  }
  std::size_t playlistReads(const std::string& id) {
    std::size_t reads = 0;
    for (const auto& url : songloom.webUrls()) {
      reads += url.find("/me/library/playlists/" + id + "?include=tracks") != std::string::npos;
    }
    return reads;
  }
  Songloom songloom;
  std::string mine, theirs, first, second;
};

TEST(AddToPlaylist, VerifiedAtTheReadWhereTheWriteShowsUp) {
  for (int visibleAt : {1, 2, 3}) {
    SCOPED_TRACE(visibleAt);
    Fixture f(Json{{"visibleAfterReads", visibleAt}});
    Json result = f.songloom.ok("add_to_playlist",
                                {{"playlist_id", f.mine}, {"item_ids", {f.first, f.second}}});
    EXPECT_EQ(result["accepted"], true);
    EXPECT_EQ(result["created"], false);
    EXPECT_EQ(result["verified"], true);
    EXPECT_EQ(result["note"], kVerified);
    EXPECT_EQ(result["added_count"], 2);
    EXPECT_EQ(result["requested_count"], 2);
    EXPECT_EQ(result["playlist"]["item_id"], f.mine);
    EXPECT_EQ(result["items"].size(), 3u);
    EXPECT_EQ(f.playlistReads("p.mine"),
              1u + static_cast<std::size_t>(visibleAt));  // one before the write
  }
}

TEST(AddToPlaylist, NeverVisibleOrGrownElsewhereStaysUnverified) {
  {
    Fixture f(Json{{"never", true}});
    Json result = f.songloom.ok("add_to_playlist", {{"playlist_id", f.mine}, {"item_id", f.first}});
    EXPECT_EQ(result["verified"], false);
    EXPECT_EQ(result["note"], kUnverified);
    EXPECT_FALSE(result.contains("added_count"));
    EXPECT_EQ(result["items"].size(), 1u);  // the read-backs succeeded, without the new track
    EXPECT_EQ(f.playlistReads("p.mine"), 4u);
  }
  Fixture f(Json{
      {"concurrentTrack", {{"id", "i.elsewhere"}, {"name", "Elsewhere"}, {"catalogId", "999"}}}});
  Json result = f.songloom.ok("add_to_playlist", {{"playlist_id", f.mine}, {"item_id", f.first}});
  EXPECT_EQ(result["verified"], false);
  ASSERT_EQ(result["items"].size(), 3u);
  EXPECT_EQ(result["items"][2]["title"], "Elsewhere");
}

TEST(AddToPlaylist, ASongAlreadyInThePlaylistNeedsANewTrackAndTwiceNeedsTwo) {
  // "First" (301) is already track 1; only a track after it may match.
  Fixture f(Json{{"never", true}});
  EXPECT_EQ(
      f.songloom.ok("add_to_playlist", {{"playlist_id", f.mine}, {"item_id", f.first}})["verified"],
      false);
  Fixture twice(Json::object());
  Json result = twice.songloom.ok(
      "add_to_playlist", {{"playlist_id", twice.mine}, {"item_ids", {twice.first, twice.first}}});
  EXPECT_EQ(result["verified"], true);
  EXPECT_EQ(result["items"].size(), 3u);
}

TEST(AddToPlaylist, RefusalsComeBeforeAnyLookupOrWrite) {
  Fixture f(Json::object());
  std::size_t before = f.songloom.webUrls().size();
  EXPECT_EQ(
      f.songloom.failure("add_to_playlist", {{"playlist_id", f.theirs}, {"item_id", f.first}}),
      "read_only_playlist: This playlist cannot be edited. Choose a playlist you own.");
  EXPECT_EQ(f.songloom.failure("add_to_playlist", {{"playlist_id", f.first}, {"item_id", f.first}}),
            "stale_playlist: List your playlists again and select the returned playlist.");
  Json albums = f.songloom.ok("search", {{"query", "record"}, {"kind", "album"}});
  EXPECT_EQ(f.songloom.failure("add_to_playlist",
                               {{"playlist_id", f.mine}, {"item_id", handleOf(albums)}}),
            "invalid_argument: Select songs to add to this playlist.");
  EXPECT_EQ(f.songloom.failure("add_to_playlist", {{"playlist_id", f.mine}}),
            "invalid_argument: Select between 1 and 100 music items in one request.");
  EXPECT_EQ(f.songloom.webUrls().size(), before);
}

TEST(AddToPlaylist, EveryHandleInTheReplyOfALongPlaylistWorks) {
  // 2,500 tracks: more rows than the handle store holds, so the playlist and
  // the first 1,999 tracks keep handles and the later tracks are listed
  // without one.
  Json world = writesWorld(Json::object());
  world["music"]["service"]["pageSize"] = 1000;
  world["music"]["library"]["playlists"].push_back(
      {{"id", "p.long"}, {"name", "Long"}, {"generate", {{"count", 2500}}}});
  Songloom songloom(world);
  std::string longList;
  Json playlists = songloom.ok("library");
  for (const Json& row : playlists["items"]) {
    if (row["title"] == "Long") longList = row["item_id"];
  }
  std::string song = handleOf(songloom.ok("search", {{"query", "first"}}));
  Json result = songloom.ok("add_to_playlist", {{"playlist_id", longList}, {"item_id", song}});
  EXPECT_EQ(result["verified"], true);
  const Json& items = result["items"];
  ASSERT_EQ(items.size(), 2501u);
  EXPECT_EQ(result["playlist"]["item_id"], longList);
  // A lookup of each kept handle fails for another reason than a stale one.
  auto notStale = [&](const std::string& handle) {
    Json reply = songloom.call("favorite", {{"item_id", handle}});
    return reply.value("code", "") != "stale_item";
  };
  EXPECT_TRUE(notStale(longList));
  EXPECT_TRUE(notStale(items[0]["item_id"]));
  EXPECT_TRUE(notStale(items[1998]["item_id"]));
  for (std::size_t i = 0; i < items.size(); ++i) {
    ASSERT_EQ(items[i].contains("item_id"), i < 1999) << i;
  }
  // The song's own handle came in an earlier reply and is gone by now.
  song = handleOf(songloom.ok("search", {{"query", "first"}}));
  EXPECT_EQ(
      songloom.ok("add_to_playlist", {{"playlist_id", longList}, {"item_id", song}})["verified"],
      true);
}

TEST(CreatePlaylist, VerifiedWithItsSongsOrEmpty) {
  Fixture f(Json{{"visibleAfterReads", 2}});
  Json result =
      f.songloom.ok("create_playlist", {{"name", " New "}, {"item_ids", {f.first, f.second}}});
  EXPECT_EQ(result["created"], true);
  EXPECT_EQ(result["verified"], true);
  EXPECT_EQ(result["playlist"]["title"], " New ");
  EXPECT_EQ(result["items"].size(), 2u);
  Json empty = f.songloom.ok("create_playlist", {{"name", "Empty"}, {"description", 5}});
  EXPECT_EQ(empty["verified"], true);
  EXPECT_EQ(empty["added_count"], 0);
  EXPECT_EQ(empty["requested_count"], 0);
  std::vector<Json> bodies;
  for (const auto& action : f.songloom.actions("web-request")) {
    if (action["method"] == "POST")
      bodies.push_back(Json::parse(action["body"].get<std::string>()));
  }
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["relationships"]["tracks"]["data"],
            Json::parse(R"([{"id":"301","type":"songs"},{"id":"302","type":"songs"}])"));
  EXPECT_EQ(bodies[1], Json::parse(R"({"attributes":{"name":"Empty","description":""}})"));
}

TEST(CreatePlaylist, UncertainOrUnreadableCreations) {
  {
    Fixture f(Json{{"createReturnsData", false}});
    EXPECT_EQ(f.songloom.failure("create_playlist", {{"name", "New"}}),
              "write_uncertain: Apple accepted the request but did not return the playlist. Check "
              "your library before creating it again.");
    EXPECT_EQ(f.playlistReads("p.created.1"), 0u);
  }
  Fixture f(Json{{"createdUnreadable", true}});
  Json result = f.songloom.ok("create_playlist", {{"name", "New"}, {"item_id", f.first}});
  EXPECT_EQ(result["verified"], false);
  EXPECT_EQ(result["note"], kUnverified);
  EXPECT_FALSE(result.contains("items"));
  EXPECT_EQ(f.playlistReads("p.created.1"), 3u);
}

TEST(CreatePlaylist, DescriptionLimitIsInCharacters) {
  Fixture f(Json::object());
  std::string thousand;
  for (int i = 0; i < 1000; ++i) thousand += "\xc3\xa9";  // two bytes, one character
  EXPECT_EQ(
      f.songloom.ok("create_playlist", {{"name", "Long"}, {"description", thousand}})["accepted"],
      true);
  EXPECT_EQ(
      f.songloom.failure("create_playlist", {{"name", "Long"}, {"description", thousand + "x"}}),
      "invalid_argument: Playlist description is too long.");
  std::string longName(201, 'n');
  EXPECT_EQ(f.songloom.failure("create_playlist", {{"name", longName}}),
            "invalid_argument: Provide a valid name.");
}

}  // namespace
}  // namespace kestrune
