// The stand-in's HTTP client against the simulated service: what each request
// carries when easy handles are reused, its limits, and requests sent from
// many threads at once.
#include "platform/sim/music/web_client.h"

#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sim/music/music_service.h"

namespace kestrune::sim {
namespace {

const std::vector<std::string> kTokens = {"Authorization: Bearer d", "Music-User-Token: u"};

class WebClientTest : public ::testing::Test {
 protected:
  WebClientTest() : service_(MusicService::Options{"d", "u"}) {
    service_.route("GET", "/v1/echo/(.*)",
                   [](const std::vector<std::string>& captures, const ServiceRequest&) {
                     return ServiceResponse::json(200, Json{{"path", captures.at(0)}});
                   });
    service_.route("POST", "/v1/post", [](const std::vector<std::string>&, const ServiceRequest&) {
      return ServiceResponse::json(201, Json{{"made", true}});
    });
  }

  HttpRequest request(const std::string& method, const std::string& path) {
    HttpRequest r;
    r.url = service_.baseUrl() + path;
    r.method = method;
    r.headers = kTokens;
    return r;
  }

  static HttpResult wait(WebClient& client, HttpRequest r) {
    std::promise<HttpResult> result;
    client.send(std::move(r), [&result](HttpResult value) { result.set_value(std::move(value)); });
    return result.get_future().get();
  }

  MusicService service_;
};

TEST_F(WebClientTest, AReusedHandleCarriesNothingOfTheRequestBefore) {
  WebClient client;
  HttpRequest post = request("POST", "/v1/post");
  post.body = R"({"a":1})";
  post.headers.push_back("Content-Type: application/json");
  post.headers.push_back("X-Only-Once: yes");
  HttpResult made = wait(client, post);
  ASSERT_TRUE(made.ok) << made.error;
  EXPECT_EQ(made.status, 201);
  for (int i = 0; i < 3; ++i) {
    HttpResult echoed = wait(client, request("GET", "/v1/echo/" + std::to_string(i)));
    ASSERT_TRUE(echoed.ok) << echoed.error;
    EXPECT_EQ(echoed.status, 200);
    EXPECT_EQ(parseJson(echoed.body).value.value_or(Json())["path"], std::to_string(i));
  }
  auto received = service_.received();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].body, R"({"a":1})");
  EXPECT_EQ(received[0].headers["content-type"], "application/json");
  for (std::size_t i = 1; i < received.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(received[i].method, "GET");
    EXPECT_EQ(received[i].body, "");
    EXPECT_EQ(received[i].headers.count("content-type"), 0u);
    EXPECT_EQ(received[i].headers.count("x-only-once"), 0u);
    EXPECT_EQ(received[i].headers["authorization"], "Bearer d");
  }
}

TEST_F(WebClientTest, LimitsFailTheRequestAndTheNextOneStillWorks) {
  service_.addRule(Json{{"path", "/v1/slow"}, {"hang", true}});
  service_.addRule(Json{{"path", "/v1/big"}, {"rawBody", std::string(4096, 'x')}});
  WebClient client(1024);
  HttpRequest slow = request("GET", "/v1/slow");
  slow.timeoutSeconds = 0.05;
  HttpRequest other = request("GET", "/v1/echo/x");
  other.url = "file:///etc/hostname";
  const std::vector<HttpRequest> failing = {slow, request("GET", "/v1/big"), other};
  for (const auto& r : failing) {
    SCOPED_TRACE(r.url);
    HttpResult result = wait(client, r);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(result.error.find("Bearer"), std::string::npos);
    HttpResult next = wait(client, request("GET", "/v1/echo/after"));
    EXPECT_TRUE(next.ok) << next.error;
    EXPECT_EQ(next.status, 200);
  }
  EXPECT_EQ(wait(client, request("GET", "/v1/big")).error, "response body over the size limit");
}

TEST_F(WebClientTest, ManyThreadsSendingAtOnceEachGetTheirOwnAnswerOnce) {
  constexpr int kThreads = 8, kEach = 25;
  WebClient client;
  std::vector<std::thread> senders;
  std::vector<int> wrong(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string name = std::to_string(t) + "-" + std::to_string(i);
        HttpResult result = wait(client, request("GET", "/v1/echo/" + name));
        if (!result.ok || parseJson(result.body).value.value_or(Json())["path"] != name) ++wrong[t];
      }
    });
  }
  for (auto& s : senders) s.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << t;
  EXPECT_EQ(service_.receivedCount(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(WebClientTest, StoppingFailsWhatIsInFlight) {
  service_.addRule(Json{{"path", "/v1/slow"}, {"hang", true}});
  std::promise<HttpResult> inFlight;
  {
    WebClient client;
    client.send(request("GET", "/v1/slow"),
                [&inFlight](HttpResult r) { inFlight.set_value(std::move(r)); });
    ASSERT_TRUE(service_.waitForRequests(1, std::chrono::seconds(30)));
  }
  HttpResult result = inFlight.get_future().get();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "client stopped");
  service_.releaseHangs();
}

}  // namespace
}  // namespace kestrune::sim
