// Reads of the user's library through the web API: library search, the
// first track page of a library playlist or album, and all of its tracks
// (at most 10,000). Reading pages stops at a "next" that repeats or when a
// page budget is spent, so a service that points a page at itself cannot
// hold the request loop for ever.
#pragma once

#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "kestrune/support/json.h"

namespace kestrune::songloom {

class Player;

inline constexpr std::size_t kTrackLimit = 10000;
// One page per track at most, plus the first.
inline constexpr std::size_t kTrackPageBudget = kTrackLimit + 1;

// A page result of the search's page for "library-" + kind + "s".
asio::awaitable<Json> searchWebLibrary(Player& player, std::string term, std::string kind,
                                       std::int64_t limit);

// The "tracks" relationship of the library playlist or album `id`
// (collection "playlists" or "albums"); {"data": []} when it has none;
// not_found when the read returns no resource.
asio::awaitable<Json> playlistTrackPayload(Player& player, std::string id, std::string collection);

// Every track resource, in order; playlist_too_large beyond 10,000.
asio::awaitable<std::vector<Json>> allPlaylistTracks(Player& player, std::string id,
                                                     std::string collection);

}  // namespace kestrune::songloom
