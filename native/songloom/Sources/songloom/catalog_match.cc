#include "native/songloom/Sources/songloom/catalog_match.h"

#include <map>
#include <set>

#include "native/songloom/Sources/songloom/awaiting.h"
#include "native/songloom/Sources/songloom/catalog_link.h"
#include "native/songloom/Sources/songloom/library_reads.h"
#include "native/songloom/Sources/songloom/player.h"
#include "native/songloom/Sources/songloom/player_error.h"
#include "native/songloom/Sources/songloom/stores_state.h"
#include "native/songloom/Sources/songloom/web_path.h"

namespace kestrune::songloom {
namespace {

const Json& member(const Json& object, const char* key) {
  static const Json kNull;
  if (!object.is_object()) return kNull;
  auto found = object.find(key);
  return found == object.end() ? kNull : *found;
}

std::optional<std::string> stringAt(const Json& object, const char* key) {
  const Json& value = member(object, key);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// The first element's "id" of relationships -> catalog -> data.
std::optional<std::string> firstCatalogRelationshipId(const Json& resource) {
  const Json& data = member(member(member(resource, "relationships"), "catalog"), "data");
  if (!data.is_array() || data.empty()) return std::nullopt;
  return stringAt(data[0], "id");
}

// A song's own link first; a display row's only when the song has none, so
// another recording cached under the same title, artist and album cannot
// stand in for a song that names its own page.
std::optional<std::string> websiteLink(const ItemStore& items, const platform::Song& song) {
  if (song.url) return song.url;
  const Json* row =
      items.displayRow(displayKey(song.title, song.artistName, song.albumTitle.value_or("")));
  if (!row) return std::nullopt;
  auto url = stringAt(*row, "url");
  if (url && isAbsoluteUrl(*url)) return url;
  return std::nullopt;
}

bool sameRecording(const platform::Song& a, const platform::Song& b) {
  return a.title == b.title && a.artistName == b.artistName && a.albumTitle == b.albumTitle;
}

std::string withoutLibraryPrefix(std::string type) {
  static const std::string kPrefix = "library-";
  for (std::size_t at = type.find(kPrefix); at != std::string::npos; at = type.find(kPrefix)) {
    type.erase(at, kPrefix.size());
  }
  return type;
}

PlayerError noCatalogMatch() {
  return PlayerError{"unavailable", "This library item has no Apple Music catalog match."};
}

}  // namespace

ResourceRef resource(const Saved& saved) {
  if (const WebResource* web = saved.web()) {
    auto id = stringAt(web->resource, "id");
    auto type = stringAt(web->resource, "type");
    if (!id || !type) throw PlayerError{"invalid_item", "Search or list this music again."};
    return ResourceRef{*id, *type};
  }
  ResourceRef ref = std::visit(
      [](const auto& item) -> ResourceRef {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, platform::Song>) return {item.id, "songs"};
        if constexpr (std::is_same_v<T, platform::Track>) return {item.id(), "songs"};
        if constexpr (std::is_same_v<T, platform::Album>) return {item.id, "albums"};
        if constexpr (std::is_same_v<T, platform::Playlist>) return {item.id, "playlists"};
        return {};
      },
      saved.item);
  if (!isCatalogIdentifier(ref.id)) {
    throw PlayerError{"unavailable", "This music item cannot be edited through Apple Music."};
  }
  if (saved.source == "library") ref.type = "library-" + ref.type;
  return ref;
}

asio::awaitable<ResourceRef> catalogResource(Player& player, Saved saved) {
  ResourceRef ref = resource(saved);
  if (const platform::Song* song = saved.song()) {
    if (auto link = websiteLink(player.stores.state().items, *song)) {
      if (auto number = catalogSongNumberFromLink(*link)) co_return ResourceRef{*number, "songs"};
    }
    if (saved.source == "library" && !ref.id.starts_with("i.") && song->isrc) {
      std::string isrc = *song->isrc;
      platform::Music& music = player.music;
      std::vector<platform::Song> found = co_await awaitPlatform<std::vector<platform::Song>>(
          [&](auto done) { music.catalogSongsByIsrc(isrc, std::move(done)); });
      std::vector<const platform::Song*> kept;
      for (const auto& candidate : found) {
        if (sameRecording(candidate, *song)) kept.push_back(&candidate);
      }
      if (kept.size() != 1) {
        throw PlayerError{"ambiguous_item",
                          "Search the Apple Music catalog and select the exact recording before "
                          "editing it."};
      }
      co_return ResourceRef{kept[0]->id, "songs"};
    }
  }
  if (const WebResource* web = saved.web(); web && ref.type == "library-songs") {
    const Json& playParams = member(member(web->resource, "attributes"), "playParams");
    if (auto catalogId = stringAt(playParams, "catalogId"))
      co_return ResourceRef{*catalogId, "songs"};
    if (auto related = firstCatalogRelationshipId(web->resource))
      co_return ResourceRef{*related, "songs"};
  }
  if (saved.source != "library") co_return ref;
  std::string type = withoutLibraryPrefix(ref.type);
  std::string path = WebPath::of({"me", "library"}).add(type).add(ref.id).add("catalog").text();
  Json reply = co_await player.api(std::move(path), "GET", WebApiQuery{}, std::nullopt);
  const Json& data = member(member(reply, "response"), "data");
  if (!data.is_array() || data.empty()) throw noCatalogMatch();
  auto id = stringAt(data[0], "id");
  if (!id || !isCatalogIdentifier(*id)) throw noCatalogMatch();
  co_return ResourceRef{*id, type};
}

asio::awaitable<std::vector<ResourceRef>> songResources(Player& player, Json args, bool songsOnly,
                                                        bool allowEmpty) {
  std::vector<Saved> selections = player.stores.state().items.selectedMany(args, allowEmpty);
  std::vector<ResourceRef> refs;
  refs.reserve(selections.size());
  for (Saved& saved : selections) {
    ResourceRef ref = co_await catalogResource(player, std::move(saved));
    if (songsOnly && ref.type != "songs") {
      throw PlayerError{"invalid_argument", "Select songs to add to this playlist."};
    }
    refs.push_back(std::move(ref));
  }
  co_return refs;
}

std::vector<std::vector<std::string>> catalogIdChunks(const std::vector<std::string>& ids,
                                                      std::size_t size) {
  std::vector<std::vector<std::string>> chunks;
  for (std::size_t start = 0; start < ids.size(); start += size) {
    std::vector<std::string> chunk;
    std::set<std::string> seen;
    for (std::size_t i = start; i < ids.size() && i < start + size; ++i) {
      if (seen.insert(ids[i]).second) chunk.push_back(ids[i]);
    }
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

asio::awaitable<std::vector<platform::Song>> playableWebSongs(Player& player, Saved saved) {
  ResourceRef ref = resource(saved);
  std::vector<Json> sources;
  if (ref.type == "library-playlists") {
    sources = co_await allPlaylistTracks(player, ref.id, "playlists");
  } else if (ref.type == "library-albums") {
    sources = co_await allPlaylistTracks(player, ref.id, "albums");
  } else if (const WebResource* web = saved.web()) {
    sources.push_back(web->resource);
  }
  std::vector<std::string> ids;
  ids.reserve(sources.size());
  for (const Json& source : sources) {
    ItemStore& items = player.stores.state().items;
    Saved track = items.selected(items.webRow(source), "item_id");
    ResourceRef match = co_await catalogResource(player, std::move(track));
    if (match.type != "songs") {
      throw PlayerError{"unavailable", "This library item cannot be played in Kestrune."};
    }
    ids.push_back(std::move(match.id));
  }
  std::vector<platform::Song> songs;
  if (ids.empty()) co_return songs;
  std::map<std::string, platform::Song> byId;
  platform::Music& music = player.music;
  for (auto& chunk : catalogIdChunks(ids)) {
    std::vector<platform::Song> found = co_await awaitPlatform<std::vector<platform::Song>>(
        [&](auto done) { music.catalogSongsById(chunk, std::move(done)); });
    for (auto& song : found) {
      std::string id = song.id;
      byId.insert_or_assign(std::move(id), std::move(song));
    }
  }
  songs.reserve(ids.size());
  for (const std::string& id : ids) {
    auto found = byId.find(id);
    if (found == byId.end()) {
      throw PlayerError{"unavailable", "A selected song is unavailable in your storefront."};
    }
    songs.push_back(found->second);
  }
  co_return songs;
}

}  // namespace kestrune::songloom
