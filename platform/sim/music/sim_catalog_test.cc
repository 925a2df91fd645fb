// What the stand-in keeps for the programs it serves: a catalog batch token
// carries its own rest, so a search leaves nothing behind, and the service a
// program starts inside itself keeps no request once it is answered.
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/music/music_service.h"
#include "platform/sim/music/sim_music.h"

namespace kestrune::sim {
namespace {

template <class T, class Call>
T await(Call&& call) {
  std::promise<platform::Outcome<T>> promise;
  call([&](platform::Outcome<T> outcome) { promise.set_value(std::move(outcome)); });
  return promise.get_future().get().take();
}

std::vector<std::string> songIds(const platform::MusicItemCollection& collection) {
  std::vector<std::string> ids;
  for (const auto& item : collection.items) ids.push_back(std::get<platform::Song>(item).id);
  return ids;
}

TEST(CatalogBatches, ATokenCarriesItsRestAndCanBeFollowedAgain) {
  SimMusic music(Json{{"catalog", {{"generate", {{"count", 7}, {"prefix", "s"}}}}}}, ActionLog(""));
  auto response = await<platform::CatalogSearchResponse>([&](auto done) {
    music.searchCatalog({"track", {platform::CatalogSearchType::song}, 3}, std::move(done));
  });
  EXPECT_EQ(songIds(response.songs), (std::vector<std::string>{"s1", "s2", "s3"}));
  ASSERT_TRUE(response.songs.hasNextBatch());
  EXPECT_FALSE(response.albums.hasNextBatch());
  auto next = [&](const std::string& token) {
    return await<platform::MusicItemCollection>(
        [&](auto done) { music.nextBatch(token, 3, std::move(done)); });
  };
  // Nothing was used up: the same token gives the same batch twice.
  std::string token = *response.songs.nextBatch;
  EXPECT_EQ(songIds(next(token)), (std::vector<std::string>{"s4", "s5", "s6"}));
  auto second = next(token);
  EXPECT_EQ(songIds(second), (std::vector<std::string>{"s4", "s5", "s6"}));
  ASSERT_TRUE(second.hasNextBatch());
  auto last = next(*second.nextBatch);
  EXPECT_EQ(songIds(last), (std::vector<std::string>{"s7"}));
  EXPECT_FALSE(last.hasNextBatch());
  for (const char* madeUp : {"", "batch:", "batch:{\"list\":\"songs\"}", "batch-1"}) {
    EXPECT_TRUE(next(madeUp).items.empty()) << madeUp;
  }
}

TEST(ServiceRequests, OnlyAServiceThatKeepsRequestsHoldsThemAfterAnswering) {
  for (bool keep : {true, false}) {
    MusicService::Options options{"dev", "user"};
    options.keepRequests = keep;
    MusicService service(std::move(options));
    service.route("GET", "/v1/me/storefront", [](const auto&, const ServiceRequest&) {
      return ServiceResponse::json(200, Json::object());
    });
    SimMusic music(Json{{"service", {{"url", service.baseUrl()}}},
                        {"tokens", {{"developer", "dev"}, {"user", "user"}}}},
                   ActionLog(""));
    platform::WebRequest request;
    request.url = music.webApiRoot() + "me/storefront";
    request.method = "GET";
    await<platform::WebResponse>(
        [&](auto done) { music.dataRequest(std::move(request), std::move(done)); });
    EXPECT_EQ(service.receivedCount(), 1u) << keep;
    EXPECT_EQ(service.received().size(), keep ? 1u : 0u);
  }
}

}  // namespace
}  // namespace kestrune::sim
