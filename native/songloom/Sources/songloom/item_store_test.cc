// Handles and rows as the commands use them: caps, reuse, artwork sharing and
// the selection readers.
#include <gtest/gtest.h>

#include "native/songloom/Sources/songloom/item_store.h"
#include "native/songloom/Sources/songloom/pages.h"
#include "native/songloom/Sources/songloom/player_error.h"

namespace kestrune::songloom {
namespace {

platform::Song song(std::string id, std::string title = "Title") {
  platform::Song s;
  s.id = std::move(id);
  s.title = std::move(title);
  s.artistName = "Artist";
  s.albumTitle = "Album";
  return s;
}

Json webSong(std::string id) {
  return Json{{"id", id}, {"type", "library-songs"}, {"attributes", {{"name", "S " + id}}}};
}

std::string code(const std::function<void()>& call) {
  try {
    call();
  } catch (const PlayerError& error) {
    return error.code + ": " + error.message;
  }
  return "no error";
}

TEST(ItemStore, OneMoreRowAtTheCapLeavesExactlyOneStaleHandle) {
  ItemStore store;
  std::vector<std::string> handles;
  for (int i = 0; i < 2000; ++i) {
    handles.push_back(store.row(song(std::to_string(i)), "catalog")["item_id"]);
  }
  Json last = store.row(song("new"), "catalog");
  EXPECT_EQ(store.handleCount(), 2000u);
  int stale = 0;
  for (const auto& handle : handles) {
    if (code([&] { store.selected(Json{{"item_id", handle}}, "item_id"); }) != "no error") ++stale;
  }
  EXPECT_EQ(stale, 1);
  EXPECT_EQ(code([&] {
              store.selected(Json{{"item_id", handles[0]}}, "item_id");
            }),
            "stale_item: Search or list music again to select a current item.");
  EXPECT_EQ(std::get<platform::Song>(store.selected(last, "item_id").item).id, "new");
}

TEST(ItemStore, AReplyOfTwoThousandRowsKeepsEveryHandleItCarries) {
  ItemStore store;
  for (int i = 0; i < 1500; ++i) store.row(song("old" + std::to_string(i)), "catalog");
  std::vector<std::string> reply;
  for (int i = 0; i < 2000; ++i)
    reply.push_back(store.webRow(webSong(std::to_string(i)))["item_id"]);
  for (const auto& handle : reply) {
    ASSERT_NO_THROW(store.selected(Json{{"item_id", handle}}, "item_id"));
  }
}

TEST(ItemStore, AWebResourceKeepsItsHandleAndMovesToTheBackWhenListedAgain) {
  ItemStore store;
  std::string first = store.webRow(webSong("a"))["item_id"];
  for (int i = 0; i < 1998; ++i) store.row(song(std::to_string(i)), "catalog");
  // Listed again: the same handle, now the newest entry.
  Json again = webSong("a");
  again["attributes"]["name"] = "Renamed";
  EXPECT_EQ(store.webRow(again)["item_id"], first);
  store.row(song("x"), "catalog");
  store.row(song("y"), "catalog");  // full: the oldest catalog row goes, not "a"
  Saved saved = store.selected(Json{{"item_id", first}}, "item_id");
  ASSERT_NE(saved.web(), nullptr);
  EXPECT_EQ(saved.web()->resource["attributes"]["name"], "Renamed");
  EXPECT_EQ(saved.source, "library");
}

TEST(ItemStore, CatalogItemsGetANewHandleEachTime) {
  ItemStore store;
  EXPECT_NE(store.row(song("1"), "catalog")["item_id"], store.row(song("1"), "catalog")["item_id"]);
  Json bare = Json::object();
  EXPECT_EQ(store.webRow(bare)["item_id"], store.webRow(Json{{"id", 5}})["item_id"]);
}

TEST(ItemStore, ForgettingHandlesKeepsWebIndexAndDisplayRows) {
  ItemStore store;
  std::string handle = store.webRow(webSong("a"))["item_id"];
  platform::Song withArt = song("1");
  withArt.artwork = platform::Artwork{"https://art/{w}x{h}.jpg"};
  store.row(withArt, "catalog");
  store.forgetHandles();
  EXPECT_EQ(store.handleCount(), 0u);
  EXPECT_NE(code([&] { store.selected(Json{{"item_id", handle}}, "item_id"); }), "no error");
  EXPECT_EQ(store.webRow(webSong("a"))["item_id"], handle);
  EXPECT_EQ(store.displayRowCount(), 1u);
}

TEST(ItemStore, RowsWithoutUsableArtworkBorrowTheCachedRowsArtworkAndUrl) {
  ItemStore store;
  platform::Song catalog = song("1");
  catalog.url = "https://music.apple.com/us/song/x/1";
  catalog.artwork = platform::Artwork{"https://art/{w}x{h}bb.jpg"};
  Json catalogRow = store.row(catalog, "catalog");
  ASSERT_TRUE(catalogRow.contains("artwork_url"));
  Json library{{"id", "l.1"},
               {"type", "library-songs"},
               {"attributes",
                {{"name", "Title"},
                 {"artistName", "Artist"},
                 {"albumName", "Album"},
                 {"url", "own"},
                 {"artwork", {{"url", "http://insecure"}}}}}};
  Json row = store.webRow(library);
  EXPECT_EQ(row["artwork_url"], catalogRow["artwork_url"]);
  EXPECT_EQ(row["url"], "https://music.apple.com/us/song/x/1");
  platform::Song other = song("2", "Other");
  other.url = "https://own";
  Json plain = store.row(other, "catalog");
  EXPECT_EQ(plain["url"], "https://own");
  EXPECT_FALSE(plain.contains("artwork_url"));
}

TEST(ItemStore, RowShapes) {
  ItemStore store;
  platform::Album album;
  album.id = "a";
  album.title = "Album";
  album.artistName = "Band";
  album.trackCount = 12;
  Json albumRow = store.row(album, "catalog");
  EXPECT_EQ(albumRow["kind"], "album");
  EXPECT_EQ(albumRow["album"], "");
  EXPECT_EQ(albumRow["track_count"], 12);
  platform::Playlist playlist;
  playlist.id = "p";
  playlist.name = "Mix";
  Json playlistRow = store.row(playlist, "library");
  EXPECT_EQ(playlistRow["kind"], "playlist");
  EXPECT_EQ(playlistRow["artist"], "");
  EXPECT_EQ(playlistRow["source"], "library");
  platform::Song s = song("s");
  s.albumTitle.reset();
  s.duration = 200.5;
  Json trackRow = store.row(platform::Track{s}, "catalog");
  EXPECT_EQ(trackRow["kind"], "song");
  EXPECT_EQ(trackRow["album"], "");
  EXPECT_EQ(trackRow["duration_seconds"], 200.5);
  EXPECT_FALSE(trackRow.contains("track_count"));
}

TEST(ItemStore, SelectedManyRules) {
  ItemStore store;
  std::string a = store.row(song("a"), "catalog")["item_id"];
  std::string b = store.row(song("b"), "catalog")["item_id"];
  const std::string oneList = "invalid_argument: Provide one song selection list.";
  const std::string range =
      "invalid_argument: Select between 1 and 100 music items in one request.";
  Json many = Json::array();
  for (int i = 0; i < 101; ++i) many.push_back(a);
  struct Case {
    Json args;
    bool allowEmpty;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {{{"item_ids", {a}}, {"item_id", nullptr}}, true, oneList},
      {Json::object(), false, range},
      {{{"item_ids", Json::array()}}, false, range},
      {{{"item_ids", many}}, true, range},
      {{{"item_ids", "a"}}, true, range},
      {{{"item_ids", {a, 3}}}, true, range},
      {{{"item_id", 3}}, true, range},
      {{{"item_ids", {a, " "}}}, true, "invalid_argument: Provide a valid item_id."},
      {{{"item_ids", {a, " " + b}}},
       true,
       "stale_item: Search or list music again to select a current item."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(code([&] { store.selectedMany(c.args, c.allowEmpty); }), c.outcome);
  }
  EXPECT_TRUE(store.selectedMany(Json::object(), true).empty());
  EXPECT_TRUE(store.selectedMany(Json{{"item_ids", Json::array()}}, true).empty());
  auto picked = store.selectedMany(Json{{"item_ids", {b, a, b}}}, false);
  ASSERT_EQ(picked.size(), 3u);
  EXPECT_EQ(picked[0].song()->id, "b");
  EXPECT_EQ(picked[1].song()->id, "a");
  EXPECT_EQ(store.selectedMany(Json{{"item_id", a}}, false).size(), 1u);
  EXPECT_EQ(code([&] {
              store.selected(Json{{"item_id", 3}}, "item_id");
            }),
            "invalid_argument: Provide a valid item_id.");
}

TEST(ItemStore, SourceOfTheCurrentSongIsTheFirstStoredMatch) {
  ItemStore store;
  EXPECT_EQ(store.sourceOfSong("1"), "library");
  store.row(song("1"), "catalog");
  store.row(song("1"), "library");
  EXPECT_EQ(store.sourceOfSong("1"), "catalog");
  store.row(platform::Track{song("2")}, "catalog");
  EXPECT_EQ(store.sourceOfSong("2"), "catalog");
}

TEST(Pages, CollectionsAndWebPagesStoreCursorsOnlyWhenTheyContinue) {
  ItemStore items;
  CursorStore<PageLoader> pages;
  platform::MusicItemCollection collection;
  collection.items.push_back(song("1"));
  Json last = page(items, pages, collection, "catalog");
  EXPECT_TRUE(last["next_cursor"].is_null());
  EXPECT_EQ(last["items"][0]["source"], "catalog");
  collection.nextBatch = "batch-2";
  Json more = page(items, pages, collection, "catalog");
  auto loader = pages.take(more["next_cursor"]);
  ASSERT_TRUE(loader.has_value());
  EXPECT_EQ(std::get<BatchLoader>(*loader).token, "batch-2");

  struct Case {
    Json page;
    std::size_t rows;
    bool cursor;
  };
  const std::vector<Case> cases = {
      {{{"data", {webSong("1"), webSong("2")}}, {"next", "/v1/me/library/songs?offset=2"}},
       2,
       true},
      {{{"next", "/v1/me/library/songs?offset=2"}}, 0, true},
      {{{"data", {webSong("1"), 5}}, {"next", "/v1/me/library/songs?offset=2"}}, 0, true},
      {{{"data", {webSong("1")}}, {"next", "/v1/catalog/us/songs?offset=2"}}, 1, false},
      {{{"data", {webSong("1")}}, {"next", "https://api.music.apple.com/v1/me/library/songs"}},
       1,
       false},
      {{{"data", "x"}, {"next", 5}}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page.dump());
    Json result = webPageResult(items, pages, c.page);
    EXPECT_EQ(result["items"].size(), c.rows);
    EXPECT_EQ(result["next_cursor"].is_string(), c.cursor);
  }
}

}  // namespace
}  // namespace kestrune::songloom
