// The web API call over the stand-in's real HTTP client against a service
// the test owns: what goes on the wire and what comes back.
#include "native/songloom/Sources/songloom/web_api.h"

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "native/songloom/Sources/songloom/player_error.h"
#include "platform/sim/music/sim_music.h"
#include "testing/music_service.h"

namespace kestrune::songloom {
namespace {

using testing::TestMusicService;

class WebApiTest : public ::testing::Test {
 protected:
  WebApiTest()
      : music_(Json{{"service", {{"url", service_.url()}, {"timeoutScale", 0.01}}}},
               sim::ActionLog("")) {}

  // Runs one call to its end on this thread's loop.
  Json call(std::string path, std::string method, WebApiQuery query, std::optional<Json> body) {
    std::optional<Json> result;
    std::exception_ptr error;
    asio::co_spawn(
        context_,
        api(music_, std::move(path), std::move(method), std::move(query), std::move(body)),
        [&](std::exception_ptr e, Json value) {
          error = e;
          if (!e) result = std::move(value);
        });
    context_.run();
    context_.restart();
    if (error) std::rethrow_exception(error);
    return *result;
  }
  sim::ServiceRequest lastReceived() { return service_.received().back(); }

  TestMusicService service_;
  // Before the platform: its client thread posts to the loop until it is
  // joined, so the loop must outlive it.
  asio::io_context context_;
  sim::SimMusic music_;
};

TEST_F(WebApiTest, GetWithoutBodyOrQuery) {
  Json result = call("me/storefront", "GET", {}, std::nullopt);
  EXPECT_EQ(result["http_status"], 200);
  EXPECT_EQ(result["response"]["data"][0]["type"], "storefronts");
  auto sent = lastReceived();
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.path, "/v1/me/storefront");
  EXPECT_EQ(sent.rawQuery, "");
  EXPECT_EQ(sent.body, "");
  EXPECT_EQ(sent.headers.count("content-type"), 0u);
}

TEST_F(WebApiTest, PostWithQueryOnlyCarriesNoBodyAndNoContentType) {
  service_.addRule(
      {{"method", "POST"}, {"path", "/v1/me/favorites"}, {"status", 202}, {"rawBody", ""}});
  Json result = call("me/favorites", "POST", {{"ids[songs]", "a,b"}}, std::nullopt);
  EXPECT_EQ(result, (Json{{"http_status", 202}, {"response", Json::object()}}));
  auto sent = lastReceived();
  EXPECT_EQ(sent.rawQuery, "ids%5Bsongs%5D=a,b");  // the joining comma as it stands
  EXPECT_EQ(sent.queryValue("ids[songs]"), "a,b");
  EXPECT_EQ(sent.body, "");
  EXPECT_EQ(sent.headers.count("content-type"), 0u);
}

TEST_F(WebApiTest, PostWithBodyIsCompactJson) {
  service_.addRule({{"method", "POST"},
                    {"path", "/v1/me/library/playlists"},
                    {"status", 201},
                    {"body", {{"data", Json::array()}}}});
  Json body = {{"attributes", {{"name", "Mix \xE2\x9C\x93"}, {"description", "a b"}}}};
  Json result = call("me/library/playlists", "POST", {}, body);
  EXPECT_EQ(result["http_status"], 201);
  auto sent = lastReceived();
  EXPECT_EQ(sent.headers["content-type"], "application/json");
  EXPECT_EQ(sent.body, body.dump());
}

TEST_F(WebApiTest, QueryNamesAndValuesArriveExactly) {
  WebApiQuery query = {{"include[library-songs]", "catalog"}, {"term", "a+b & c=d \xC3\xA9"}};
  call("me/storefront", "GET", query, std::nullopt);
  auto sent = lastReceived();
  EXPECT_EQ(sent.queryValue("include[library-songs]"), "catalog");
  EXPECT_EQ(sent.queryValue("term"), "a+b & c=d \xC3\xA9");
  EXPECT_EQ(sent.query.size(), 2u);
}

TEST_F(WebApiTest, ResponsesThatReturn) {
  service_.addRule({{"path", "/v1/me/empty"}, {"status", 204}});
  EXPECT_EQ(call("me/empty", "GET", {}, std::nullopt),
            (Json{{"http_status", 204}, {"response", Json::object()}}));
  service_.addRule({{"path", "/v1/me/list"}, {"body", Json::array({1, 2})}});
  EXPECT_EQ(call("me/list", "GET", {}, std::nullopt)["response"], Json::array({1, 2}));
}

TEST_F(WebApiTest, A304ReturnedByThePlatformIsAnApiError) {
  service_.addRule({{"path", "/v1/me/storefront"}, {"status", 304}});
  try {
    call("me/storefront", "GET", {}, std::nullopt);
    FAIL() << "no error";
  } catch (const PlayerError& e) {
    EXPECT_EQ(e.code, "api_error");
    EXPECT_EQ(e.message, "Apple Music could not complete the request (HTTP 304).");
  }
}

TEST_F(WebApiTest, FailuresThrowThePlatformsOwnErrors) {
  for (int status : {401, 403, 404, 500}) {
    service_.service().clearRules();
    service_.addRule(
        {{"path", "/v1/me/storefront"}, {"status", status}, {"body", {{"errors", Json::array()}}}});
    try {
      call("me/storefront", "GET", {}, std::nullopt);
      FAIL() << status;
    } catch (const platform::DataRequestError& e) {
      EXPECT_EQ(e.status, status);
    }
  }
}

TEST_F(WebApiTest, A2xxBodyThatIsNotJsonIsAnOtherError) {
  service_.addRule(
      {{"path", "/v1/me/storefront"}, {"rawBody", "<html>"}, {"contentType", "text/html"}});
  EXPECT_THROW(call("me/storefront", "GET", {}, std::nullopt), std::runtime_error);
  service_.service().clearRules();
  service_.addRule({{"path", "/v1/me/storefront"}, {"rawBody", "\"text\""}});
  EXPECT_THROW(call("me/storefront", "GET", {}, std::nullopt), std::runtime_error);
  service_.service().clearRules();
  service_.addRule({{"path", "/v1/me/storefront"},
                    {"rawBody", std::string(R"({"data":[]})") + '\0' + "trailing"}});
  EXPECT_THROW(call("me/storefront", "GET", {}, std::nullopt), std::runtime_error);
}

TEST_F(WebApiTest, AHangEndsAtTheTimeOut) {
  // 30 s scaled by the world's 0.01.
  service_.addRule({{"path", "/v1/me/storefront"}, {"hang", true}});
  EXPECT_THROW(call("me/storefront", "GET", {}, std::nullopt), platform::MusicPlatformError);
  service_.service().releaseHangs();
}

TEST_F(WebApiTest, AnEarlyCloseIsAnOtherError) {
  service_.addRule({{"path", "/v1/me/storefront"},
                    {"body", {{"data", std::string(4000, 'x')}}},
                    {"close", true}});
  EXPECT_THROW(call("me/storefront", "GET", {}, std::nullopt), platform::MusicPlatformError);
}

TEST_F(WebApiTest, APathThatWouldLeaveTheRootIsNotSent) {
  for (const char* path : {"me/../catalog", "../v2/x", "/me", "me/a?b=c", "me/a#b", "me/a b", ""}) {
    EXPECT_THROW(call(path, "GET", {}, std::nullopt), std::invalid_argument) << path;
  }
  EXPECT_TRUE(service_.received().empty());
}

}  // namespace
}  // namespace kestrune::songloom
