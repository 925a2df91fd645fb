#include "platform/sim/timer_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kestrune::sim {
namespace {

// What the timer thread ran, in its order, for the test thread to wait on.
struct Record {
  void add(std::string what) {
    std::lock_guard<std::mutex> guard(mutex);
    ran.push_back(std::move(what));
    threads.push_back(std::this_thread::get_id());
    changed.notify_all();
  }
  std::vector<std::string> waitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return ran.size() >= count; });
    return ran;
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> ran;
  std::vector<std::thread::id> threads;
};

TEST(TimerThread, WorkRunsOffTheCallersThreadInTheOrderItFallsDue) {
  Record record;
  TimerThread timers;
  timers.postAfter(0.05, [&] { record.add("late"); });
  timers.postAfter(0, [&] { record.add("now"); });
  timers.postAfter(-3, [&] { record.add("overdue"); });
  EXPECT_THAT(record.waitFor(3), ::testing::ElementsAre("now", "overdue", "late"));
  std::lock_guard<std::mutex> guard(record.mutex);
  for (auto id : record.threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(TimerThread, StoppingDropsWhatIsStillDueAndRefusesMore) {
  Record record;
  TimerThread timers;
  timers.postAfter(0, [&] { record.add("first"); });
  record.waitFor(1);
  timers.postAfter(3600, [&] { record.add("an hour later"); });
  timers.stop();  // returns without waiting the hour
  timers.postAfter(0, [&] { record.add("after the stop"); });
  std::lock_guard<std::mutex> guard(record.mutex);
  EXPECT_THAT(record.ran, ::testing::ElementsAre("first"));
}

TEST(TimerThread, DelaysTheClockCannotHoldWaitAtMostTheLongestWait) {
  // A world may give any latency, and a tiny clock scale may blow one up:
  // none may overflow the clock, and a NaN counts as no delay.
  Record record;
  TimerThread timers;
  timers.postAfter(1e300, [&] { record.add("1e300"); });
  timers.postAfter(std::numeric_limits<double>::infinity(), [&] { record.add("inf"); });
  timers.postAfter(std::numeric_limits<double>::quiet_NaN(), [&] { record.add("nan"); });
  timers.postAfter(0, [&] { record.add("now"); });
  EXPECT_THAT(record.waitFor(2), ::testing::ElementsAre("nan", "now"));
  timers.stop();
  std::lock_guard<std::mutex> guard(record.mutex);
  EXPECT_THAT(record.ran, ::testing::ElementsAre("nan", "now"));
}

// A system that refuses the thread (a cap on threads) gets no exception out
// of a post, which may come from a program on its way out: the task is
// dropped at once, on the caller's thread, and the next post asks again.
TEST(TimerThread, ARefusedThreadDropsTheTaskAndTheNextPostAsksAgain) {
  int refusals = 2;
  int asked = 0;
  TimerThread timers([&](std::function<void()> body) {
    ++asked;
    if (refusals-- > 0) throw std::system_error(EAGAIN, std::generic_category());
    return std::thread(std::move(body));
  });
  Record record;
  for (const char* name : {"refused", "refused again"}) {
    auto held = std::make_shared<int>(0);
    EXPECT_FALSE(timers.post([&record, held, name] { record.add(name); }));
    EXPECT_EQ(held.use_count(), 1) << name << ": dropped before the post returned";
  }
  EXPECT_TRUE(timers.post([&] { record.add("granted"); }));
  EXPECT_TRUE(timers.post([&] { record.add("on the same thread"); }));
  EXPECT_THAT(record.waitFor(2), ::testing::ElementsAre("granted", "on the same thread"));
  timers.stop();
  EXPECT_EQ(asked, 3) << "a thread that runs is kept";
  std::lock_guard<std::mutex> guard(record.mutex);
  EXPECT_EQ(record.threads[0], record.threads[1]);
}

TEST(TimerThread, ATaskPostedAfterTheStopIsDroppedToo) {
  TimerThread timers;
  timers.stop();
  auto held = std::make_shared<int>(0);
  EXPECT_FALSE(timers.post([held] {}));
  EXPECT_EQ(held.use_count(), 1);
}

TEST(TimerThread, TimersThatNeverRanStopWithoutAThread) {
  TimerThread timers;
  timers.stop();
  timers.stop();
}

}  // namespace
}  // namespace kestrune::sim
