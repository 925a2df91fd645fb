// Result pages and the loaders kept behind their cursors. A loader is plain
// data (the catalog's batch token, or a checked "next" address), so nothing
// in the cursor store refers to a coroutine frame or to the player.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>

#include "kestrune/platform/music.h"
#include "kestrune/support/json.h"
#include "native/songloom/Sources/songloom/cursor_store.h"
#include "native/songloom/Sources/songloom/item_store.h"
#include "native/songloom/Sources/songloom/web_path.h"

namespace kestrune::songloom {

class Player;

// The catalog batch after a page, with the source its rows carry.
struct BatchLoader {
  std::string token;
  std::string source;
};

// A web page's "next", already checked by parseLibraryNext. A library
// search nests its pages under "results" and the types string; such a
// page's "next" answers in the same shape, so the loader keeps that key.
struct WebPageLoader {
  WebAddress address;
  std::optional<std::string> resultsKey;
};

using PageLoader = std::variant<BatchLoader, WebPageLoader>;

inline constexpr int kNextBatchLimit = 50;

// {"items": rows, "next_cursor": cursor or null}; a cursor is stored when the
// collection has a further batch.
Json page(ItemStore& items, CursorStore<PageLoader>& pages,
          const platform::MusicItemCollection& collection, const std::string& source);

// The same for a web API page object ("data" and maybe "next"); a cursor is
// stored only when "next" passes parseLibraryNext.
Json webPageResult(ItemStore& items, CursorStore<PageLoader>& pages, const Json& pageObject,
                   std::optional<std::string> resultsKey = std::nullopt);

// The page a library search nests under "results" and `resultsKey`, or {}.
const Json& searchResultsPage(const Json& response, const std::string& resultsKey);

// Runs a loader taken from the cursor store.
asio::awaitable<Json> loadPage(Player& player, PageLoader loader);

}  // namespace kestrune::songloom
