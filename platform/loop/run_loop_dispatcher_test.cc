#include "kestrune/platform/run_loop_dispatcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kestrune/support/run_loop.h"

namespace kestrune::platform {
namespace {

using namespace std::chrono_literals;

TEST(RunLoopDispatcher, TasksFromManyThreadsRunOnceEachInEachThreadsOrder) {
  RunLoop loop;
  RunLoopDispatcher dispatcher(loop);
  constexpr int kThreads = 8;
  constexpr int kTasks = 500;
  std::map<int, std::vector<int>> seen;  // loop thread only
  const auto mainThread = std::this_thread::get_id();
  std::atomic<bool> offThread{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kTasks; ++i) {
        dispatcher.post([&, t, i] {
          if (std::this_thread::get_id() != mainThread) offThread = true;
          seen[t].push_back(i);
        });
      }
    });
  }
  std::thread stopper([&] {
    for (auto& poster : posters) poster.join();
    dispatcher.post([&] { loop.stop(); });
  });
  loop.run();
  stopper.join();
  EXPECT_FALSE(offThread);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads));
  for (const auto& [thread, order] : seen) {
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kTasks)) << "thread " << thread;
    for (int i = 0; i < kTasks; ++i) EXPECT_EQ(order[i], i);
  }
}

TEST(RunLoopDispatcher, DelayedTasksRunByDeadlineAndNotBeforeIt) {
  RunLoop loop;
  RunLoopDispatcher dispatcher(loop);
  std::vector<int> order;
  std::vector<Clock::duration> waited;
  const auto start = Clock::now();
  for (auto [delay, label] : {std::pair{30ms, 3}, {10ms, 1}, {20ms, 2}, {20ms, 22}}) {
    dispatcher.postAfter(delay, [&, delay = delay, label = label] {
      order.push_back(label);
      waited.push_back(Clock::now() - start - delay);
      if (order.size() == 4) loop.stop();
    });
  }
  loop.run();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 22, 3}));
  for (auto late : waited) EXPECT_GE(late, Clock::duration::zero());
}

TEST(RunLoopDispatcher, CancelledTasksNeverRunAndOtherIdsAreIgnored) {
  RunLoop loop;
  RunLoopDispatcher dispatcher(loop);
  bool cancelledRan = false, laterRan = false;
  auto early = dispatcher.postAfter(5ms, [&] { cancelledRan = true; });
  auto finished = dispatcher.postAfter(1ms, [] {});
  dispatcher.cancel(early);
  dispatcher.cancel(early);   // twice
  dispatcher.cancel(999999);  // never handed out
  // A due task may cancel another that is due in the same firing.
  MainDispatcher::TaskId second = 0;
  dispatcher.postAfter(20ms, [&] { dispatcher.cancel(second); });
  second = dispatcher.postAfter(20ms, [&] { laterRan = true; });
  dispatcher.postAfter(40ms, [&] {
    dispatcher.cancel(finished);
    loop.stop();
  });
  loop.run();
  EXPECT_FALSE(cancelledRan);
  EXPECT_FALSE(laterRan);
}

TEST(RunLoopDispatcher, CancelRacesWithFiringFromManyThreads) {
  RunLoop loop;
  RunLoopDispatcher dispatcher(loop);
  constexpr int kThreads = 8;
  constexpr int kTasks = 300;
  std::mutex mutex;
  std::map<int, int> runs;  // task -> times run
  std::atomic<int> farRan{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kTasks; ++i) {
        int key = t * kTasks + i;
        // Due at once or soon: the cancel meets the firing at every stage.
        auto id = dispatcher.postAfter(std::chrono::microseconds(i % 50), [&, key] {
          std::lock_guard<std::mutex> guard(mutex);
          ++runs[key];
        });
        if (i % 2 == 0) dispatcher.cancel(id);
        // Far off, and cancelled: must never run.
        auto far = dispatcher.postAfter(1h, [&] { ++farRan; });
        dispatcher.cancel(far);
        if (i % 7 == 0) dispatcher.post([] {});
      }
    });
  }
  std::thread stopper([&] {
    for (auto& thread : threads) thread.join();
    dispatcher.postAfter(5ms, [&] { loop.stop(); });
  });
  loop.run();
  stopper.join();
  EXPECT_EQ(farRan.load(), 0);
  std::lock_guard<std::mutex> guard(mutex);
  for (const auto& [key, count] : runs) EXPECT_EQ(count, 1) << "task " << key;
  // Every task that was not cancelled ran.
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 1; i < kTasks; i += 2) EXPECT_EQ(runs.count(t * kTasks + i), 1u);
  }
}

TEST(RunLoopDispatcher, TasksLeftWhenTheDispatcherGoesAreDropped) {
  RunLoop loop;
  bool ran = false;
  auto dispatcher = std::make_unique<RunLoopDispatcher>(loop);
  dispatcher->post([&] { ran = true; });
  dispatcher->postAfter(1ms, [&] { ran = true; });
  std::this_thread::sleep_for(5ms);  // the delayed one is due before the loop runs
  dispatcher.reset();
  Timer stop(loop);
  stop.once(20ms, [&] { loop.stop(); });
  loop.run();
  EXPECT_FALSE(ran);
}

// A pipe whose ends close with the test.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  void put(const char* text) { ASSERT_GT(::write(fds[1], text, std::strlen(text)), 0); }
  std::string take() {
    char buffer[64];
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }
  int fds[2] = {-1, -1};
};

TEST(RunLoopDispatcher, AWatchRunsWhileTheDescriptorStaysReadableAndStopsWhenItEnds) {
  RunLoop loop;
  RunLoopDispatcher dispatcher(loop);
  Pipe pipe;
  int runs = 0;
  std::string taken;
  // The first run leaves the byte unread: the watch must come back for it.
  auto watch = dispatcher.watchReadable(pipe.fds[0], [&] {
    if (++runs > 1) taken += pipe.take();
  });
  ASSERT_NE(watch, nullptr);
  loop.runFor(20ms);
  EXPECT_EQ(runs, 0);  // nothing to read yet
  std::thread writer([&] {
    std::this_thread::sleep_for(5ms);
    pipe.put("a");
  });
  EXPECT_TRUE(pollWithRunLoop(
      loop, [&] { return taken == "a"; }, 10s, 1ms));
  writer.join();
  EXPECT_EQ(runs, 2);
  loop.runFor(20ms);
  EXPECT_EQ(runs, 2);  // drained: no more runs
  pipe.put("b");
  EXPECT_TRUE(pollWithRunLoop(
      loop, [&] { return taken == "ab"; }, 10s, 1ms));
  watch.reset();
  pipe.put("c");
  loop.runFor(20ms);
  EXPECT_EQ(taken, "ab");
  // The descriptor is still the caller's, open and unread.
  EXPECT_NE(::fcntl(pipe.fds[0], F_GETFD), -1);
  EXPECT_EQ(pipe.take(), "c");
}

TEST(RunLoopDispatcher, AWatchMayEndItselfOrAnotherFromItsOwnRun) {
  RunLoop loop;
  RunLoopDispatcher dispatcher(loop);
  Pipe first, second;
  int firstRuns = 0, secondRuns = 0;
  std::unique_ptr<ReadableWatch> one, two;
  one = dispatcher.watchReadable(first.fds[0], [&] {
    ++firstRuns;
    one.reset();  // left readable: only the end of the watch stops the runs
    two.reset();
  });
  two = dispatcher.watchReadable(second.fds[0], [&] { ++secondRuns; });
  first.put("x");
  EXPECT_TRUE(pollWithRunLoop(
      loop, [&] { return firstRuns > 0; }, 10s, 1ms));
  second.put("y");
  loop.runFor(30ms);
  EXPECT_EQ(firstRuns, 1);
  EXPECT_EQ(secondRuns, 0);
  EXPECT_EQ(first.take(), "x");
}

// Serving, awake between bursts or not, takes work posted from inside and
// outside the loop, delayed work too, and ends when the loop stops.
TEST(RunLoopDispatcher, ServesPostedAndDelayedWorkUntilTheLoopStops) {
  for (auto stayAwake : {MainDispatcher::Duration{}, MainDispatcher::Duration{200us}}) {
    RunLoop loop;
    RunLoopDispatcher dispatcher(loop);
    std::vector<std::string> ran;
    std::thread poster([&] {
      dispatcher.post([&] {
        ran.push_back("posted");
        dispatcher.post([&] { ran.push_back("from the loop"); });
        dispatcher.postAfter(5ms, [&] {
          ran.push_back("delayed");
          loop.stop();
        });
      });
    });
    dispatcher.serve(stayAwake);
    poster.join();
    EXPECT_EQ(ran, (std::vector<std::string>{"posted", "from the loop", "delayed"}));
  }
}

}  // namespace
}  // namespace kestrune::platform
