// The stand-in's HTTP client against the simulated service: what each request
// carries when easy handles are reused, its limits, and requests sent from
// many threads at once; each with the client's own thread and driven by a
// main run loop.
#include "platform/sim/music/web_client.h"

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kestrune/platform/run_loop_dispatcher.h"
#include "kestrune/support/run_loop.h"
#include "platform/sim/music/music_service.h"

namespace kestrune::sim {
namespace {

const std::vector<std::string> kTokens = {"Authorization: Bearer d", "Music-User-Token: u"};

using namespace std::chrono_literals;

enum class Driver { ownThread, mainLoop };

class WebClientTest : public ::testing::TestWithParam<Driver> {
 protected:
  WebClientTest() : service_(MusicService::Options{"d", "u"}) {
    if (GetParam() == Driver::mainLoop) {
      loop_ = std::make_unique<RunLoop>();
      dispatcher_ = std::make_unique<platform::RunLoopDispatcher>(*loop_);
    }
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

  std::unique_ptr<WebClient> client(std::size_t maxBody = WebClient::kDefaultMaxBody) {
    auto made = std::make_unique<WebClient>(dispatcher_.get(), maxBody);
    EXPECT_EQ(made->onMainThread(), GetParam() == Driver::mainLoop);
    return made;
  }

  // Runs the main loop, when there is one, until `condition` holds.
  void runUntil(const std::function<bool()>& condition) {
    if (loop_) {
      ASSERT_TRUE(pollWithRunLoop(*loop_, condition, 60s, 1ms));
    }
  }

  HttpResult wait(WebClient& client, HttpRequest r) {
    std::promise<HttpResult> result;
    auto future = result.get_future();
    client.send(std::move(r), [&result](HttpResult value) { result.set_value(std::move(value)); });
    runUntil([&] { return future.wait_for(0s) == std::future_status::ready; });
    return future.get();
  }

  MusicService service_;
  std::unique_ptr<RunLoop> loop_;
  std::unique_ptr<platform::RunLoopDispatcher> dispatcher_;
};

TEST_P(WebClientTest, AReusedHandleCarriesNothingOfTheRequestBefore) {
  auto owned = client();
  WebClient& client = *owned;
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

TEST_P(WebClientTest, LimitsFailTheRequestAndTheNextOneStillWorks) {
  service_.addRule(Json{{"path", "/v1/slow"}, {"hang", true}});
  service_.addRule(Json{{"path", "/v1/big"}, {"rawBody", std::string(4096, 'x')}});
  auto made = client(1024);
  WebClient& client = *made;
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

// Far more than one read takes, so the answer needs many turns of the loop.
TEST_P(WebClientTest, ALargeBodyArrivesWhole) {
  std::string body(3 * 1024 * 1024 + 17, 'x');
  body.back() = 'y';
  service_.addRule(Json{{"path", "/v1/large"}, {"rawBody", body}});
  auto made = client();
  HttpRequest large = request("GET", "/v1/large");
  large.timeoutSeconds = 120;
  HttpResult result = wait(*made, large);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.body.size(), body.size());
  EXPECT_EQ(result.body, body);
}

TEST_P(WebClientTest, ManyThreadsSendingAtOnceEachGetTheirOwnAnswerOnce) {
  constexpr int kThreads = 8, kEach = 25;
  auto made = client();
  WebClient& client = *made;
  std::vector<std::thread> senders;
  std::vector<int> wrong(kThreads, 0);
  std::atomic<int> finished{0};
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string name = std::to_string(t) + "-" + std::to_string(i);
        std::promise<HttpResult> answer;
        client.send(request("GET", "/v1/echo/" + name),
                    [&answer](HttpResult value) { answer.set_value(std::move(value)); });
        HttpResult result = answer.get_future().get();
        if (!result.ok || parseJson(result.body).value.value_or(Json())["path"] != name) ++wrong[t];
      }
      ++finished;
    });
  }
  runUntil([&] { return finished == kThreads; });
  for (auto& s : senders) s.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << t;
  EXPECT_EQ(service_.receivedCount(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_P(WebClientTest, StoppingFailsWhatIsInFlight) {
  service_.addRule(Json{{"path", "/v1/slow"}, {"hang", true}});
  std::promise<HttpResult> inFlight;
  {
    auto made = client();
    made->send(request("GET", "/v1/slow"),
               [&inFlight](HttpResult r) { inFlight.set_value(std::move(r)); });
    runUntil([&] { return service_.receivedCount() >= 1; });
    ASSERT_TRUE(service_.waitForRequests(1, std::chrono::seconds(30)));
  }
  HttpResult result = inFlight.get_future().get();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "client stopped");
  service_.releaseHangs();
}

TEST_P(WebClientTest, AnswersComeOnTheDrivingThreadAndNeverInsideSend) {
  auto made = client();
  std::atomic<bool> sending{false};
  struct Seen {
    bool insideSend = false;
    std::thread::id thread;
    HttpResult result;
  };
  std::vector<HttpRequest> requests = {request("GET", "/v1/echo/a"), request("GET", "/v1/echo/b")};
  requests[1].url = "file:///etc/hostname";  // refused before anything is sent
  for (auto& r : requests) {
    SCOPED_TRACE(r.url);
    std::promise<Seen> seen;
    auto future = seen.get_future();
    const auto caller = std::this_thread::get_id();
    sending = true;
    // The client's own thread may answer before send has returned: only a
    // call from within send, on the caller's own stack, is inside it.
    made->send(r, [&](HttpResult result) {
      auto thread = std::this_thread::get_id();
      seen.set_value(Seen{sending && thread == caller, thread, std::move(result)});
    });
    sending = false;
    runUntil([&] { return future.wait_for(0s) == std::future_status::ready; });
    Seen got = future.get();
    EXPECT_FALSE(got.insideSend);
    EXPECT_EQ(got.thread == std::this_thread::get_id(), GetParam() == Driver::mainLoop);
    EXPECT_EQ(got.result.ok, r.url.rfind("http", 0) == 0) << got.result.error;
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, WebClientTest,
                         ::testing::Values(Driver::ownThread, Driver::mainLoop),
                         [](const auto& info) {
                           return info.param == Driver::mainLoop ? "MainLoop" : "OwnThread";
                         });

}  // namespace
}  // namespace kestrune::sim
