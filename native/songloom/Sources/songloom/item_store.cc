#include "native/songloom/Sources/songloom/item_store.h"

#include "native/songloom/Sources/songloom/arguments.h"
#include "native/songloom/Sources/songloom/handles.h"
#include "native/songloom/Sources/songloom/player_error.h"

namespace kestrune::songloom {
namespace {

constexpr int kArtworkSide = 600;
constexpr std::size_t kHandleMaxLength = 300;
constexpr std::size_t kMaxSelections = 100;

PlayerError staleItem() {
  return PlayerError{"stale_item", "Search or list music again to select a current item."};
}

PlayerError badSelectionList() {
  return PlayerError{"invalid_argument", "Select between 1 and 100 music items in one request."};
}

template <class T>
void addMedia(Json& row, const std::optional<std::string>& url,
              const std::optional<platform::Artwork>& artwork) {
  if (url) row["url"] = *url;
  if (artwork) {
    if (auto address = artwork->url(kArtworkSide, kArtworkSide)) row["artwork_url"] = *address;
  }
}

}  // namespace

const platform::Song* Saved::song() const {
  if (const auto* song = std::get_if<platform::Song>(&item)) return song;
  if (const auto* track = std::get_if<platform::Track>(&item)) return track->song();
  return nullptr;
}

Json ItemStore::save(Item item, const std::string& source, std::string title, std::string artist,
                     std::string album) {
  const char* kind = std::holds_alternative<platform::Playlist>(item) ? "playlist"
                     : std::holds_alternative<platform::Album>(item)  ? "album"
                                                                      : "song";
  std::string handle = newHandle();
  items_.put(handle, Saved{std::move(item), source});
  Json row = Json::object();
  row["item_id"] = handle;
  row["kind"] = kind;
  row["source"] = source;
  row["title"] = std::move(title);
  row["artist"] = std::move(artist);
  row["album"] = std::move(album);
  return row;
}

Json ItemStore::row(const platform::Song& song, const std::string& source) {
  Json row = save(song, source, song.title, song.artistName, song.albumTitle.value_or(""));
  if (song.duration) row["duration_seconds"] = *song.duration;
  addMedia<platform::Song>(row, song.url, song.artwork);
  return artworkRow(std::move(row));
}

Json ItemStore::row(const platform::Track& track, const std::string& source) {
  Json row =
      save(track, source, track.title(), track.artistName(), track.albumTitle().value_or(""));
  if (auto duration = track.duration()) row["duration_seconds"] = *duration;
  addMedia<platform::Track>(row, track.url(), track.artwork());
  return artworkRow(std::move(row));
}

Json ItemStore::row(const platform::Playlist& playlist, const std::string& source) {
  Json row = save(playlist, source, playlist.name, playlist.curatorName.value_or(""), "");
  addMedia<platform::Playlist>(row, playlist.url, playlist.artwork);
  return artworkRow(std::move(row));
}

Json ItemStore::row(const platform::Album& album, const std::string& source) {
  Json row = save(album, source, album.title, album.artistName, "");
  addMedia<platform::Album>(row, album.url, album.artwork);
  row["track_count"] = album.trackCount;
  return artworkRow(std::move(row));
}

Json ItemStore::row(const platform::MusicItem& item, const std::string& source) {
  return std::visit(
      [&](const auto& value) -> Json {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, platform::MusicVideo>) {
          return row(platform::Track{value}, source);
        } else {
          return row(value, source);
        }
      },
      item);
}

Json ItemStore::webRow(const Json& resource) {
  std::string key = webKey(resource);
  const std::string* known = webHandles_.find(key);
  std::string handle = known ? *known : newHandle();
  webHandles_.put(key, handle);
  items_.put(handle, Saved{WebResource{resource}, "library"});
  Json row = Json::object();
  row["item_id"] = handle;
  row.update(webRowFields(resource));
  return artworkRow(std::move(row));
}

Json ItemStore::rowWithoutHandle(const Json& resource) {
  return artworkRow(webRowFields(resource));
}

Json ItemStore::artworkRow(Json row) {
  std::string key = displayKey(row);
  if (hasUsableArtwork(row)) {
    displayRows_.put(key, row);
    return row;
  }
  if (const Json* cached = displayRows_.find(key)) borrowArtwork(row, *cached);
  return row;
}

Saved ItemStore::selected(const Json& args, const std::string& key) const {
  std::string handle = text(args, key, kHandleMaxLength);
  const Saved* saved = items_.find(handle);
  if (!saved) throw staleItem();
  return *saved;
}

std::vector<Saved> ItemStore::selectedMany(const Json& args, bool allowEmpty) const {
  bool hasList = args.is_object() && args.contains("item_ids");
  bool hasOne = args.is_object() && args.contains("item_id");
  if (hasList && hasOne) {
    throw PlayerError{"invalid_argument", "Provide one song selection list."};
  }
  Json list = hasList ? args["item_ids"] : hasOne ? Json::array({args["item_id"]}) : Json::array();
  if (!list.is_array() || list.size() > kMaxSelections || (!allowEmpty && list.empty())) {
    throw badSelectionList();
  }
  for (const Json& element : list) {
    if (!element.is_string()) throw badSelectionList();
  }
  std::vector<Saved> selections;
  selections.reserve(list.size());
  for (const Json& element : list) {
    selections.push_back(selected(Json{{"item_id", element}}, "item_id"));
  }
  return selections;
}

std::string ItemStore::sourceOfSong(const std::string& songId) const {
  std::string source = "library";
  bool found = false;
  items_.forEach([&](const std::string&, const Saved& saved) {
    if (found) return;
    if (const platform::Song* song = saved.song(); song && song->id == songId) {
      source = saved.source;
      found = true;
    } else if (const auto* track = std::get_if<platform::Track>(&saved.item);
               track && track->id() == songId) {
      source = saved.source;
      found = true;
    }
  });
  return source;
}

}  // namespace kestrune::songloom
