#include "platform/sim/timer_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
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

TEST(TimerThread, TimersThatNeverRanStopWithoutAThread) {
  TimerThread timers;
  timers.stop();
  timers.stop();
}

}  // namespace
}  // namespace kestrune::sim
