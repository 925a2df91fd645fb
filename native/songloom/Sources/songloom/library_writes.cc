// "favorite" and "add_to_library" (one write of catalog ids, not verified),
// and "create_playlist" and "add_to_playlist" (a write, then up to three
// read-backs of the playlist).
#include <chrono>

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "native/songloom/Sources/songloom/arguments.h"
#include "native/songloom/Sources/songloom/catalog_link.h"
#include "native/songloom/Sources/songloom/catalog_match.h"
#include "native/songloom/Sources/songloom/commands.h"
#include "native/songloom/Sources/songloom/library_reads.h"
#include "native/songloom/Sources/songloom/player.h"
#include "native/songloom/Sources/songloom/player_error.h"
#include "native/songloom/Sources/songloom/stores_state.h"
#include "native/songloom/Sources/songloom/web_path.h"

namespace kestrune::songloom {
namespace {

constexpr int kReadBacks = 3;
constexpr auto kReadBackPause = std::chrono::nanoseconds(350'000'000);
constexpr std::size_t kNameMax = 200;
constexpr std::size_t kDescriptionMax = 1000;

const char* kUnverifiedNote =
    "Apple accepted the playlist update; library sync is pending. Do not repeat the write.";
const char* kVerifiedNote = "Verified the selected songs in the playlist.";

const Json& member(const Json& object, const char* key) {
  static const Json kNull;
  if (!object.is_object()) return kNull;
  auto found = object.find(key);
  return found == object.end() ? kNull : *found;
}

// The ids of one write are joined with "," into one query value, so an id
// that is not a plain identifier could name several items.
void requireJoinableIds(const std::vector<ResourceRef>& refs) {
  for (const auto& ref : refs) {
    if (!isCatalogIdentifier(ref.id)) {
      throw PlayerError{"unavailable", "This music item cannot be edited through Apple Music."};
    }
  }
}

Json songData(const std::vector<ResourceRef>& songs) {
  Json data = Json::array();
  for (const auto& song : songs) data.push_back(Json{{"id", song.id}, {"type", song.type}});
  return data;
}

// The identifiers a track is known by: its id, its catalog id, and the ids
// of its catalog relationship.
std::vector<std::string> trackIdentifiers(const Json& track) {
  std::vector<std::string> ids;
  if (member(track, "id").is_string()) ids.push_back(member(track, "id").get<std::string>());
  const Json& catalogId = member(member(member(track, "attributes"), "playParams"), "catalogId");
  if (catalogId.is_string()) ids.push_back(catalogId.get<std::string>());
  const Json& related = member(member(member(track, "relationships"), "catalog"), "data");
  if (related.is_array()) {
    for (const Json& element : related) {
      if (member(element, "id").is_string())
        ids.push_back(member(element, "id").get<std::string>());
    }
  }
  return ids;
}

bool verifies(const std::vector<Json>& tracks, const std::vector<ResourceRef>& songs,
              std::size_t previousCount) {
  std::vector<std::string> outstanding;
  for (const auto& song : songs) outstanding.push_back(song.id);
  for (std::size_t i = previousCount; i < tracks.size(); ++i) {
    std::vector<std::string> ids = trackIdentifiers(tracks[i]);
    auto match =
        std::find_if(outstanding.begin(), outstanding.end(), [&](const std::string& wanted) {
          return std::find(ids.begin(), ids.end(), wanted) != ids.end();
        });
    if (match != outstanding.end()) outstanding.erase(match);
  }
  return outstanding.empty() && tracks.size() == previousCount + songs.size();
}

asio::awaitable<void> pauseBetweenReads() {
  asio::steady_timer timer(co_await asio::this_coro::executor, kReadBackPause);
  try {
    std::error_code ignored;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  } catch (const std::system_error&) {
  }
}

asio::awaitable<std::optional<std::vector<Json>>> readBack(Player& player, std::string id) {
  try {
    co_return co_await allPlaylistTracks(player, std::move(id), "playlists");
  } catch (...) {
    co_return std::nullopt;
  }
}

// The rows of the tracks read back. With the playlist's own row they must
// all fit in the handle store at once, or the reply would carry handles that
// are gone when it arrives: the first tracks up to that cap get handles, any
// later ones are listed without one.
Json trackRows(ItemStore& store, const std::vector<Json>& tracks) {
  const std::size_t withHandles = store.handleCap() - 1;
  Json items = Json::array();
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    items.push_back(i < withHandles ? store.webRow(tracks[i]) : store.rowWithoutHandle(tracks[i]));
  }
  return items;
}

asio::awaitable<Json> playlistWriteResult(Player& player, std::string id, Json playlist,
                                          std::vector<ResourceRef> songs, bool created,
                                          std::size_t previousCount) {
  ItemStore& store = player.stores.state().items;
  Json result{{"accepted", true},
              {"created", created},
              {"playlist", store.webRow(playlist)},
              {"requested_count", songs.size()},
              {"verified", false},
              {"note", kUnverifiedNote}};
  for (int attempt = 1; attempt <= kReadBacks; ++attempt) {
    std::optional<std::vector<Json>> tracks = co_await readBack(player, id);
    if (tracks) {
      result["items"] = trackRows(store, *tracks);
      // Stored again after its tracks, the playlist's handle is the newest.
      result["playlist"] = store.webRow(playlist);
      if (verifies(*tracks, songs, previousCount)) {
        result["verified"] = true;
        result["note"] = kVerifiedNote;
        result["added_count"] = songs.size();
        co_return result;
      }
    }
    if (attempt < kReadBacks) co_await pauseBetweenReads();
  }
  co_return result;
}

struct EditablePlaylist {
  std::string id;
  Json resource;
};

EditablePlaylist webPlaylist(Player& player, const Saved& saved) {
  ResourceRef ref = resource(saved);
  const WebResource* web = saved.web();
  if (ref.type != "library-playlists" || !web) {
    throw PlayerError{"stale_playlist",
                      "List your playlists again and select the returned playlist."};
  }
  const Json& canEdit = member(member(web->resource, "attributes"), "canEdit");
  if (canEdit.is_boolean() && !canEdit.get<bool>()) {
    throw PlayerError{"read_only_playlist",
                      "This playlist cannot be edited. Choose a playlist you own."};
  }
  return EditablePlaylist{ref.id, web->resource};
}

}  // namespace

asio::awaitable<Json> libraryWriteCommand(Player& player, std::string command, Json args) {
  std::vector<Saved> selections = player.stores.state().items.selectedMany(args, false);
  std::vector<ResourceRef> refs;
  for (Saved& saved : selections)
    refs.push_back(co_await catalogResource(player, std::move(saved)));
  requireJoinableIds(refs);
  WebApiQuery query;
  for (const auto& ref : refs) {
    std::string name = "ids[" + ref.type + "]";
    auto found = query.find(name);
    if (found == query.end()) {
      query.emplace(name, ref.id);
    } else {
      found->second += "," + ref.id;
    }
  }
  std::string path = command == "favorite" ? "me/favorites" : "me/library";
  Json reply = co_await player.api(std::move(path), "POST", std::move(query), std::nullopt);
  co_return Json{{"accepted", true},
                 {"requested_count", refs.size()},
                 {"http_status", reply["http_status"]},
                 {"note",
                  "Apple accepted the request; library sync may take a moment. This is not a "
                  "verified read-back of the change."}};
}

asio::awaitable<Json> createPlaylistCommand(Player& player, Json args) {
  std::string name = text(args, "name", kNameMax);
  std::string description;
  if (auto found = args.find("description"); found != args.end() && found->is_string()) {
    description = found->get<std::string>();
  }
  if (graphemeCount(description) > kDescriptionMax) {
    throw PlayerError{"invalid_argument", "Playlist description is too long."};
  }
  std::vector<ResourceRef> songs = co_await songResources(player, args, true, true);
  Json body{{"attributes", {{"name", name}, {"description", description}}}};
  if (!songs.empty()) body["relationships"] = {{"tracks", {{"data", songData(songs)}}}};
  Json reply = co_await player.api("me/library/playlists", "POST", WebApiQuery{}, std::move(body));
  const Json& data = member(member(reply, "response"), "data");
  const Json* first = data.is_array() && !data.empty() ? &data[0] : nullptr;
  if (!first || !member(*first, "id").is_string()) {
    throw PlayerError{"write_uncertain",
                      "Apple accepted the request but did not return the playlist. Check your "
                      "library before creating it again."};
  }
  std::string id = member(*first, "id").get<std::string>();
  Json playlist = *first;
  co_return co_await playlistWriteResult(player, std::move(id), std::move(playlist),
                                         std::move(songs), true, 0);
}

asio::awaitable<Json> addToPlaylistCommand(Player& player, Json args) {
  Saved saved = player.stores.state().items.selected(args, "playlist_id");
  EditablePlaylist playlist = webPlaylist(player, saved);
  std::vector<ResourceRef> songs = co_await songResources(player, args, true, false);
  std::vector<Json> existing = co_await allPlaylistTracks(player, playlist.id, "playlists");
  std::string path =
      WebPath::of({"me", "library", "playlists"}).add(playlist.id).add("tracks").text();
  Json body{{"data", songData(songs)}};
  co_await player.api(std::move(path), "POST", WebApiQuery{}, std::move(body));
  co_return co_await playlistWriteResult(player, std::move(playlist.id),
                                         std::move(playlist.resource), std::move(songs), false,
                                         existing.size());
}

}  // namespace kestrune::songloom
