#include "native/songloom/Sources/songloom/awaiting.h"
#include "native/songloom/Sources/songloom/pages.h"
#include "native/songloom/Sources/songloom/player.h"
#include "native/songloom/Sources/songloom/stores_state.h"

namespace kestrune::songloom {

asio::awaitable<Json> loadPage(Player& player, PageLoader loader) {
  if (auto* batch = std::get_if<BatchLoader>(&loader)) {
    std::string token = batch->token;
    std::string source = batch->source;
    platform::Music& music = player.music;
    platform::MusicItemCollection collection =
        co_await awaitPlatform<platform::MusicItemCollection>(
            [&](auto done) { music.nextBatch(token, kNextBatchLimit, std::move(done)); });
    auto& state = player.stores.state();
    co_return page(state.items, state.pages, collection, source);
  }
  WebPageLoader web = std::get<WebPageLoader>(std::move(loader));
  Json response = co_await player.webPayload(web.address.path.text(), std::move(web.address.query));
  auto& state = player.stores.state();
  if (web.resultsKey) {
    co_return webPageResult(state.items, state.pages, searchResultsPage(response, *web.resultsKey),
                            web.resultsKey);
  }
  co_return webPageResult(state.items, state.pages, response);
}

}  // namespace kestrune::songloom
