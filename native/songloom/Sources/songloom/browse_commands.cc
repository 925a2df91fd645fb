// "search_many", "search", "library", "next_page" and "tracks": finding music
// and listing it page by page.
#include "native/songloom/Sources/songloom/arguments.h"
#include "native/songloom/Sources/songloom/awaiting.h"
#include "native/songloom/Sources/songloom/catalog_match.h"
#include "native/songloom/Sources/songloom/commands.h"
#include "native/songloom/Sources/songloom/library_reads.h"
#include "native/songloom/Sources/songloom/pages.h"
#include "native/songloom/Sources/songloom/player.h"
#include "native/songloom/Sources/songloom/player_error.h"
#include "native/songloom/Sources/songloom/search_group.h"
#include "native/songloom/Sources/songloom/stores_state.h"

namespace kestrune::songloom {
namespace {

constexpr std::size_t kMaxQueries = 20;

// A choice argument: a string, else the default.
std::string choice(const Json& args, const char* key, const char* fallback) {
  auto found = args.find(key);
  if (found == args.end() || !found->is_string()) return fallback;
  return found->get<std::string>();
}

PlayerError unsupportedSearch() {
  return PlayerError{"invalid_argument", "Select song, playlist or album in library or catalog."};
}

Json emptyPage() { return Json{{"items", Json::array()}, {"next_cursor", nullptr}}; }

asio::awaitable<Json> catalogSearch(Player& player, std::string query, std::string kind,
                                    std::int64_t limit) {
  platform::CatalogSearchRequest request;
  request.term = std::move(query);
  request.types = {platform::CatalogSearchType::song, platform::CatalogSearchType::playlist,
                   platform::CatalogSearchType::album};
  request.limit = static_cast<int>(limit);
  platform::Music& music = player.music;
  platform::CatalogSearchResponse response =
      co_await awaitPlatform<platform::CatalogSearchResponse>(
          [&](auto done) { music.searchCatalog(std::move(request), std::move(done)); });
  auto& state = player.stores.state();
  if (kind == "song") co_return page(state.items, state.pages, response.songs, "catalog");
  if (kind == "playlist") co_return page(state.items, state.pages, response.playlists, "catalog");
  if (kind == "album") co_return page(state.items, state.pages, response.albums, "catalog");
  throw unsupportedSearch();
}

}  // namespace

asio::awaitable<Json> searchManyCommand(Player& player, Json args) {
  auto queries = args.find("queries");
  bool valid = queries != args.end() && queries->is_array() && !queries->empty() &&
               queries->size() <= kMaxQueries;
  if (valid) {
    for (const Json& query : *queries) valid = valid && query.is_string();
  }
  if (!valid) throw PlayerError{"invalid_argument", "Provide 1\u201320 song searches."};
  Json queryList = *queries;
  std::vector<Json> searches;
  for (const Json& query : queryList) {
    searches.push_back(
        Json{{"query", query}, {"kind", "song"}, {"source", "catalog"}, {"limit", 5}});
  }
  std::vector<Json> results = co_await runSearchGroup(player, std::move(searches));
  Json groups = Json::array();
  for (std::size_t i = 0; i < results.size(); ++i) {
    Json items = results[i].is_object() && results[i].contains("items") ? results[i]["items"]
                                                                        : Json::array();
    groups.push_back(Json{{"query", queryList[i]}, {"items", std::move(items)}});
  }
  co_return Json{{"groups", std::move(groups)}};
}

asio::awaitable<Json> searchCommand(Player& player, Json args) {
  std::string query = text(args, "query", 300);
  std::string source = choice(args, "source", "catalog");
  std::string kind = choice(args, "kind", "song");
  if (source != "library" && source != "catalog") throw unsupportedSearch();
  std::int64_t limit = number(args, "limit", 5, 1, 25);
  if (source == "library") {
    co_return co_await searchWebLibrary(player, std::move(query), std::move(kind), limit);
  }
  co_return co_await catalogSearch(player, std::move(query), std::move(kind), limit);
}

asio::awaitable<Json> libraryCommand(Player& player, Json args) {
  std::string kind = choice(args, "kind", "playlist");
  std::int64_t offset = number(args, "offset", 0, 0, 100000);
  std::int64_t limit = number(args, "limit", 50, 1, 100);
  std::string path;
  if (kind == "playlist") {
    path = "me/library/playlists";
  } else if (kind == "song") {
    path = "me/library/songs";
  } else {
    throw PlayerError{"invalid_argument", "List library songs or playlists."};
  }
  WebApiQuery query{{"offset", std::to_string(offset)}, {"limit", std::to_string(limit)}};
  Json payload = co_await player.webPayload(std::move(path), std::move(query));
  auto& state = player.stores.state();
  co_return webPageResult(state.items, state.pages, payload);
}

asio::awaitable<Json> nextPageCommand(Player& player, Json args) {
  std::string cursor = text(args, "cursor", 300);
  std::optional<PageLoader> loader = player.stores.state().pages.take(cursor);
  if (!loader) throw PlayerError{"stale_cursor", "List music again; this page has expired."};
  co_return co_await loadPage(player, std::move(*loader));
}

asio::awaitable<Json> tracksCommand(Player& player, Json args) {
  Saved saved = player.stores.state().items.selected(args, "item_id");
  if (saved.web()) {
    ResourceRef ref = resource(saved);
    std::string collection;
    if (ref.type == "library-playlists") {
      collection = "playlists";
    } else if (ref.type == "library-albums") {
      collection = "albums";
    } else {
      throw PlayerError{"invalid_argument", "Choose a playlist or album."};
    }
    Json payload = co_await playlistTrackPayload(player, ref.id, std::move(collection));
    auto& state = player.stores.state();
    co_return webPageResult(state.items, state.pages, payload);
  }
  std::optional<platform::MusicItem> container;
  if (const auto* playlist = std::get_if<platform::Playlist>(&saved.item)) container = *playlist;
  if (const auto* album = std::get_if<platform::Album>(&saved.item)) container = *album;
  if (!container) throw PlayerError{"invalid_argument", "Select an album or playlist."};
  platform::Music& music = player.music;
  std::optional<platform::MusicItemCollection> tracks =
      co_await awaitPlatform<std::optional<platform::MusicItemCollection>>(
          [&](auto done) { music.loadTracks(std::move(*container), std::move(done)); });
  if (!tracks) co_return emptyPage();
  auto& state = player.stores.state();
  co_return page(state.items, state.pages, *tracks, saved.source);
}

}  // namespace kestrune::songloom
