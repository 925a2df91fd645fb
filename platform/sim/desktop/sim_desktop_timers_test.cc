#include "platform/sim/desktop/sim_desktop_timers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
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

TEST(SimDesktopTimers, WorkRunsOffTheCallersThreadInTheOrderItFallsDue) {
  Record record;
  DesktopTimers timers;
  timers.schedule(0.05, [&] { record.add("late"); });
  timers.schedule(0, [&] { record.add("now"); });
  timers.schedule(-3, [&] { record.add("overdue"); });
  EXPECT_THAT(record.waitFor(3), ::testing::ElementsAre("now", "overdue", "late"));
  std::lock_guard<std::mutex> guard(record.mutex);
  for (auto id : record.threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(SimDesktopTimers, StoppingDropsWhatIsStillDueAndRefusesMore) {
  Record record;
  DesktopTimers timers;
  timers.schedule(0, [&] { record.add("first"); });
  record.waitFor(1);
  timers.schedule(3600, [&] { record.add("an hour later"); });
  timers.stop();  // returns without waiting the hour
  timers.schedule(0, [&] { record.add("after the stop"); });
  std::lock_guard<std::mutex> guard(record.mutex);
  EXPECT_THAT(record.ran, ::testing::ElementsAre("first"));
}

TEST(SimDesktopTimers, TimersThatNeverRanStopWithoutAThread) {
  DesktopTimers timers;
  timers.stop();
  timers.stop();
}

}  // namespace
}  // namespace kestrune::sim
