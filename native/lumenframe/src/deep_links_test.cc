#include "native/lumenframe/src/deep_links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace kestrune::lumenframe {
namespace {

TEST(PendingUrlQueueTest, KeepsTheNewest64InArrivalOrderAndDrainsOnce) {
  PendingUrlQueue queue;
  for (int i = 0; i < 70; ++i) ASSERT_TRUE(queue.push("kestrune://open/" + std::to_string(i)));
  auto drained = queue.drain();
  ASSERT_EQ(drained.size(), 64u);
  EXPECT_EQ(drained.front(), "kestrune://open/6");
  EXPECT_EQ(drained.back(), "kestrune://open/69");
  EXPECT_TRUE(queue.drain().empty());
}

TEST(PendingUrlQueueTest, RefusesALinkOverTheSizeLimitAndKeepsTheRest) {
  PendingUrlQueue queue;
  ASSERT_TRUE(queue.push("kestrune://a"));
  EXPECT_TRUE(queue.push(std::string(PendingUrlQueue::kMaxUrlBytes, 'x')));
  EXPECT_FALSE(queue.push(std::string(PendingUrlQueue::kMaxUrlBytes + 1, 'x')));
  auto drained = queue.drain();
  ASSERT_EQ(drained.size(), 2u);
  EXPECT_EQ(drained[0], "kestrune://a");
}

// Producers on other threads while the main thread drains: nothing is
// duplicated, each producer's links come out in the order they went in, and
// the newest links are never the ones dropped.
TEST(PendingUrlQueueTest, ConcurrentPushesAndDrainsKeepEachSendersOrder) {
  PendingUrlQueue queue;
  constexpr int kProducers = 4, kEach = 500;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&queue, p] {
      for (int i = 0; i < kEach; ++i) queue.push(std::to_string(p) + ":" + std::to_string(i));
    });
  }
  std::vector<int> last(kProducers, -1);
  auto check = [&](const std::vector<std::string>& batch) {
    for (const auto& url : batch) {
      int p = std::stoi(url.substr(0, url.find(':')));
      int i = std::stoi(url.substr(url.find(':') + 1));
      ASSERT_GT(i, last[p]) << url;
      last[p] = i;
    }
  };
  for (int round = 0; round < 200; ++round) check(queue.drain());
  for (auto& t : producers) t.join();
  auto rest = queue.drain();
  EXPECT_LE(rest.size(), PendingUrlQueue::kMaxEntries);
  check(rest);
  // Nothing comes after the very last push, so it is never dropped: it turns
  // up in some drain, whether the loop above or the final one took it.
  EXPECT_TRUE(std::any_of(last.begin(), last.end(), [](int i) { return i == kEach - 1; }));
}

TEST(LoggableUrlTest, HidesQueryAndFragmentAndEscapesControls) {
  struct Case {
    std::string url;
    std::string logged;
  };
  const Case cases[] = {
      {"kestrune://auth/callback?code=SECRET&state=1", "kestrune://auth/callback?[redacted]"},
      {"kestrune://open#token=abc", "kestrune://open?[redacted]"},
      {"kestrune://plain/path", "kestrune://plain/path"},
      {"kestrune://x\n[lumenframe] forged", "kestrune://x\\x0A[lumenframe] forged"},
      {"kestrune://\x1b[2Jclear\x7f", "kestrune://\\x1B[2Jclear\\x7F"},
      {"kestrune://c1\xc2\x9b"
       "31m",
       "kestrune://c1\\u009B31m"},
      {"kestrune://caf\xc3\xa9", "kestrune://caf\xc3\xa9"},
      {"kestrune://back\\slash", "kestrune://back\\\\slash"},
      {std::string("kestrune://nul\0x", 16), "kestrune://nul\\x00x"},
  };
  for (const auto& c : cases) EXPECT_EQ(loggableUrl(c.url), c.logged) << c.url;
}

TEST(LoggableUrlTest, CutsLongLinks) {
  std::string logged = loggableUrl("kestrune://" + std::string(5000, 'p') + "?q=1");
  EXPECT_LE(logged.size(), kMaxLoggedBytes + 20);
  EXPECT_NE(logged.find("...?[redacted]"), std::string::npos);
}

}  // namespace
}  // namespace kestrune::lumenframe
