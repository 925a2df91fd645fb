#include "kestrune/support/run_loop.h"

#include <atomic>
#include <csignal>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using namespace std::chrono_literals;

TEST(RunLoop, HandlersPostedFromAThreadRunInOrder) {
  RunLoop loop;
  std::vector<int> seen;
  std::thread poster([&] {
    for (int i = 0; i < 1000; ++i) loop.post([&seen, i] { seen.push_back(i); });
    loop.post([&] { loop.stop(); });
  });
  loop.run();
  poster.join();
  ASSERT_EQ(seen.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(seen[i], i);
}

TEST(PollWithRunLoop, ServesHandlersWhileWaitingAndHonoursTheDeadline) {
  RunLoop loop;
  bool flag = false;
  Timer timer(loop);
  timer.once(30ms, [&] { flag = true; });
  EXPECT_TRUE(pollWithRunLoop(
      loop, [&] { return flag; }, 2s));

  auto start = Clock::now();
  EXPECT_FALSE(pollWithRunLoop(
      loop, [] { return false; }, 100ms));
  auto waited = Clock::now() - start;
  EXPECT_GE(waited, 100ms);
}

TEST(Timer, RepeatsUntilCancelledAndDestroyingCancels) {
  RunLoop loop;
  int fired = 0;
  {
    Timer timer(loop);
    timer.repeat(5ms, [&] {
      if (++fired == 3) timer.cancel();
    });
    pollWithRunLoop(
        loop, [] { return false; }, 100ms);
    EXPECT_EQ(fired, 3);
    timer.repeat(5ms, [&] { ++fired; });
  }
  pollWithRunLoop(
      loop, [] { return false; }, 30ms);
  EXPECT_EQ(fired, 3);
}

TEST(SignalSource, DeliversOnTheRunLoop) {
  RunLoop loop;
  int got = 0;
  SignalSource source(loop, {SIGUSR1}, [&](int s) {
    got = s;
    loop.stop();
  });
  std::raise(SIGUSR1);
  loop.run();
  EXPECT_EQ(got, SIGUSR1);
}

TEST(Queues, GrowingQueueAddsAThreadWheneverAllAreBusy) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> finished{0};
  {
    GrowingQueue queue(256);
    // Forty items stalled, more than any fixed pool of the old size.
    for (int i = 0; i < 40; ++i) {
      queue.post([released, &finished] {
        released.wait();
        ++finished;
      });
    }
    std::promise<void> ran;
    queue.post([&ran] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(60s), std::future_status::ready);
    EXPECT_EQ(queue.threadCount(), 41u);
    release.set_value();
  }
  EXPECT_EQ(finished, 40);
}

TEST(Queues, GrowingQueueStopsAtItsBoundAndLaterWorkWaits) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> finished{0};
  {
    GrowingQueue queue(3);
    for (int i = 0; i < 10; ++i) {
      queue.post([released, &finished] {
        released.wait();
        ++finished;
      });
    }
    EXPECT_EQ(queue.threadCount(), 3u);
    release.set_value();
  }
  // The destructor runs what was posted before it joins.
  EXPECT_EQ(finished, 10);
}

// Whether `count` reaches `target` within a minute (a bound for a test that
// would otherwise hang, not a measure of speed).
bool reaches(const std::atomic<int>& count, int target) {
  for (auto deadline = std::chrono::steady_clock::now() + 60s; count < target;) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Gives `allowed` threads, then refuses as a system at its limit does.
GrowingQueue::ThreadStarter refusingAfter(int allowed) {
  auto left = std::make_shared<std::atomic<int>>(allowed);
  return [left](std::function<void()> body) {
    if (left->fetch_sub(1) <= 0) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(body));
  };
}

TEST(TaskGroup, PartsRunAtTheSameTime) {
  GrowingQueue queue(256);
  std::atomic<int> inside{0};
  std::atomic<bool> together{true};
  TaskGroup group(queue);
  for (int i = 0; i < 12; ++i) {
    group.run([&] {
      ++inside;
      if (!reaches(inside, 12)) together = false;
    });
  }
  group.wait();
  EXPECT_TRUE(together);
}

// Every thread of a queue at its bound waits for parts of its own work: the
// parts still run, on the waiting threads themselves.
TEST(TaskGroup, AFullQueueNeverDeadlocks) {
  std::atomic<int> busy{0}, parts{0}, finished{0};
  std::promise<void> done;
  GrowingQueue queue(3);
  for (int w = 0; w < 6; ++w) {
    queue.post([&] {
      ++busy;
      reaches(busy, 3);
      TaskGroup group(queue);
      for (int p = 0; p < 8; ++p) group.run([&] { ++parts; });
      group.wait();
      if (++finished == 6) done.set_value();
    });
  }
  ASSERT_EQ(done.get_future().wait_for(60s), std::future_status::ready);
  EXPECT_EQ(parts, 48);
  EXPECT_EQ(queue.threadCount(), 3u);
}

TEST(Queues, AThreadTheSystemRefusesEndsNothing) {
  // None at all: posted work runs on the thread that posts it, and the parts
  // of a group on the thread that waits for them.
  {
    GrowingQueue queue(8, refusingAfter(0));
    std::thread::id ranOn;
    queue.post([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    int parts = 0;
    TaskGroup group(queue);
    for (int p = 0; p < 5; ++p) group.run([&] { ++parts; });
    group.wait();
    EXPECT_EQ(parts, 5);
    EXPECT_EQ(queue.threadCount(), 0u);
  }
  // One, then none: the rest of the work waits for that one.
  std::atomic<int> finished{0};
  {
    GrowingQueue queue(8, refusingAfter(1));
    for (int i = 0; i < 20; ++i) {
      queue.post([&] {
        std::this_thread::sleep_for(1ms);
        ++finished;
      });
    }
    EXPECT_EQ(queue.threadCount(), 1u);
  }
  EXPECT_EQ(finished, 20);
}

TEST(Queues, SerialQueueRunsOneAtATimeInOrder) {
  ConcurrentQueue pool(8);
  SerialQueue serial(pool);
  std::mutex lock;
  std::vector<int> order;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 200; ++i) {
    serial.post([&, i] {
      if (inside.fetch_add(1) != 0) overlapped = true;
      {
        std::lock_guard<std::mutex> g(lock);
        order.push_back(i);
      }
      inside.fetch_sub(1);
    });
  }
  std::atomic<int> parallelDone{0};
  for (int i = 0; i < 100; ++i) pool.post([&] { parallelDone++; });
  pool.join();
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(parallelDone, 100);
}

}  // namespace
}  // namespace kestrune
