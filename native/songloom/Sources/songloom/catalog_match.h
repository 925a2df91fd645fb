// Turning stored selections into identifiers the web API and the catalog
// understand: the resource reference of a selection, its catalog match, the
// catalog songs of a list of selections, and the playable catalog songs
// behind a library song, playlist or album.
#pragma once

#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "kestrune/platform/music.h"
#include "kestrune/support/json.h"
#include "native/songloom/Sources/songloom/item_store.h"

namespace kestrune::songloom {

class Player;

struct ResourceRef {
  std::string id;
  std::string type;
  bool operator==(const ResourceRef&) const = default;
};

inline constexpr std::size_t kCatalogIdsPerRequest = 100;

// Computed locally; invalid_item or unavailable.
ResourceRef resource(const Saved& saved);

// The matching catalog resource, by website link, recording code, the
// library song's own fields, or the library item's catalog relationship.
asio::awaitable<ResourceRef> catalogResource(Player& player, Saved saved);

// The catalog references of "item_ids"/"item_id", in order.
asio::awaitable<std::vector<ResourceRef>> songResources(Player& player, Json args, bool songsOnly,
                                                        bool allowEmpty);

// The catalog songs to play for a web selection, in order (duplicates kept);
// empty for a selection found through the catalog framework.
asio::awaitable<std::vector<platform::Song>> playableWebSongs(Player& player, Saved saved);

// The identifiers in consecutive chunks of at most `size`, duplicates removed
// within each chunk (first occurrence kept).
std::vector<std::vector<std::string>> catalogIdChunks(const std::vector<std::string>& ids,
                                                      std::size_t size = kCatalogIdsPerRequest);

}  // namespace kestrune::songloom
