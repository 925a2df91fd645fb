// Item handles and rows. Every item shown to the host is stored under a fresh
// handle and described by a row; later requests name items only by handle.
// Three stores of at most 2000 entries each: handles, the web-handle index
// (one web resource keeps one handle across listings) and the display-row
// cache (rows lend their artwork to rows of the same title, artist and
// album). Each forgets its oldest entry first when full, and a reused web
// handle counts as new, so the handles of the latest reply stay valid.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "kestrune/platform/music.h"
#include "kestrune/support/json.h"
#include "native/songloom/Sources/songloom/capped_store.h"
#include "native/songloom/Sources/songloom/rows.h"

namespace kestrune::songloom {

// One resource object of the web API, exactly as received.
struct WebResource {
  Json resource;
};

using Item =
    std::variant<platform::Song, platform::Playlist, platform::Album, platform::Track, WebResource>;

// What a handle names. Held by value: callers copy it out of the store, since
// the store may change while they wait on the platform.
struct Saved {
  Item item;
  std::string source;  // "catalog" or "library"; web items are always "library"

  const platform::Song* song() const;  // a song, or a track holding one
  const WebResource* web() const { return std::get_if<WebResource>(&item); }
};

class ItemStore {
 public:
  ItemStore() = default;
  ItemStore(const ItemStore&) = delete;
  ItemStore& operator=(const ItemStore&) = delete;

  // Rows of catalog and library items; each call stores a new handle.
  Json row(const platform::Song& song, const std::string& source);
  Json row(const platform::Playlist& playlist, const std::string& source);
  Json row(const platform::Album& album, const std::string& source);
  Json row(const platform::Track& track, const std::string& source);
  // Any item of a catalog collection (a music video counts as a track).
  Json row(const platform::MusicItem& item, const std::string& source);
  // The row of a web resource, under the handle it already has, if any.
  Json webRow(const Json& resource);
  // The same row without "item_id", for a reply that lists more items than
  // the store can keep handles for; nothing is stored but its artwork.
  Json rowWithoutHandle(const Json& resource);

  // The handle named by args[key] (validated as a text of at most 300);
  // invalid_argument or stale_item otherwise.
  Saved selected(const Json& args, const std::string& key) const;
  // "item_ids" or "item_id", in order, duplicates kept.
  std::vector<Saved> selectedMany(const Json& args, bool allowEmpty) const;

  // The cached display row under `key`, or null.
  const Json* displayRow(const std::string& key) const { return displayRows_.find(key); }
  // Source of the first stored song or track with this id, else "library".
  std::string sourceOfSong(const std::string& songId) const;

  // Music access was lost: handles go; the web index and the display rows stay.
  void forgetHandles() { items_.clear(); }

  std::size_t handleCount() const { return items_.size(); }
  std::size_t handleCap() const { return items_.cap(); }
  std::size_t webHandleCount() const { return webHandles_.size(); }
  std::size_t displayRowCount() const { return displayRows_.size(); }

 private:
  Json save(Item item, const std::string& source, std::string title, std::string artist,
            std::string album);
  Json artworkRow(Json row);

  CappedStore<Saved> items_{kItemCap};
  CappedStore<std::string> webHandles_{kItemCap};
  CappedStore<Json> displayRows_{kItemCap};
};

}  // namespace kestrune::songloom
