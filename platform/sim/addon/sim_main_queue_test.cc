#include "platform/sim/addon/sim_main_queue.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// Allocation failures on demand, for this thread only: once armed, the n-th
// operator new from then on throws std::bad_alloc, and every other request
// goes on to the allocator that follows (the sanitizer's, which never fails
// one, or the shared C++ runtime's); with the runtime linked statically there
// is none, and malloc stands in for it, as that runtime's own operator new
// does (its operator delete frees).
thread_local std::size_t tFailCountdown = 0;  // 0: disarmed
thread_local std::size_t tCounted = 0;

void armAllocationFailure(std::size_t nth) {
  tCounted = 0;
  tFailCountdown = nth;
}

// Disarms; returns the allocations counted since arming.
std::size_t disarmAllocationFailure() {
  tFailCountdown = 0;
  return tCounted;
}

}  // namespace

void* operator new(std::size_t size) {
  using NewFunction = void* (*)(std::size_t);
  static const auto kNext = reinterpret_cast<NewFunction>(dlsym(RTLD_NEXT, "_Znwm"));
  if (tFailCountdown != 0) {
    ++tCounted;
    if (--tFailCountdown == 0) throw std::bad_alloc();
  }
  if (kNext != nullptr) return kNext(size);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

namespace kestrune::sim {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

class FakeDriver : public MainQueueDriver {
 public:
  void wake() override { ++wakes; }
  void keepAlive(bool held) override { alive = held; }
  std::int64_t realNowNs() override { return real; }
  std::atomic<int> wakes{0};
  bool alive = false;
  std::int64_t real = 0;
};

TEST(SimMainQueue, FiresDelayedWorkTimersAndPostsInTimeOrder) {
  SimMainQueue queue;
  std::vector<std::string> seen;
  queue.postAfter(milliseconds(30), [&] { seen.push_back("a30"); });
  queue.postAfter(milliseconds(10), [&] {
    seen.push_back("b10");
    queue.post([&] { seen.push_back("b10-posted"); });
  });
  auto timer = queue.addRepeating(milliseconds(10), [&] { seen.push_back("t"); });
  queue.postAfter(milliseconds(10), [&] { seen.push_back("c10"); });
  EXPECT_EQ(queue.advance(milliseconds(25)), 4u);  // b10, t@10, c10, t@20
  EXPECT_EQ(queue.nowNs(), 25'000'000);
  queue.cancel(timer);
  EXPECT_EQ(queue.advance(milliseconds(100)), 1u);
  EXPECT_EQ(seen, (std::vector<std::string>{"b10", "b10-posted", "t", "c10", "t", "a30"}));
}

TEST(SimMainQueue, RepeatingWorkMayCancelItselfOrAddMoreInsideItsTick) {
  SimMainQueue queue;
  int ticks = 0, added = 0;
  SimMainQueue::TaskId self = 0;
  self = queue.addRepeating(milliseconds(5), [&] {
    if (++ticks == 3) {
      queue.cancel(self);
      queue.addRepeating(milliseconds(5), [&] { ++added; });
    }
  });
  queue.advance(milliseconds(30));
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(added, 3);  // at 20, 25 and 30
  EXPECT_EQ(queue.liveRepeating(), 1u);
  EXPECT_EQ(queue.pendingDelayed(), 0u);
}

TEST(SimMainQueue, WholeNanosecondFramesEndExactlyOnTheirFrame) {
  SimMainQueue queue;
  const std::int64_t frame = 1'000'000'000 / 60;
  int frames = 0;
  SimMainQueue::TaskId link = 0;
  link = queue.addRepeating(nanoseconds(frame), [&] {
    ++frames;
    if (queue.nowNs() >= 300'000'000 - frame) queue.cancel(link);
  });
  queue.advance(milliseconds(1000));
  EXPECT_EQ(frames, 18);
}

TEST(SimMainQueue, HugeDelaysSaturateInsteadOfWrapping) {
  SimMainQueue queue;
  bool ran = false;
  queue.advance(milliseconds(5));
  queue.postAfter(nanoseconds(std::numeric_limits<std::int64_t>::max()), [&] { ran = true; });
  queue.advance(milliseconds(1'000'000));
  EXPECT_FALSE(ran);
  EXPECT_EQ(queue.pendingDelayed(), 1u);
}

TEST(SimMainQueue, DetachingDropsQueuedWorkOutsideTheLock) {
  SimMainQueue queue;
  FakeDriver driver;
  queue.setDriver(&driver);
  struct CancelsOnDestruction {
    SimMainQueue* queue;
    ~CancelsOnDestruction() { queue->cancel(12345); }  // would deadlock under the lock
  };
  auto guard = std::make_shared<CancelsOnDestruction>(CancelsOnDestruction{&queue});
  queue.postAfter(milliseconds(1), [guard] {});
  queue.post([guard] {});
  guard.reset();
  queue.setDriver(nullptr);
  EXPECT_EQ(queue.pendingDelayed(), 0u);
  EXPECT_EQ(queue.runPosted(), 0u);
}

TEST(SimMainQueue, HoldsKeepTheLoopAliveUntilTheLastIsReleased) {
  SimMainQueue queue;
  FakeDriver driver;
  queue.setDriver(&driver);
  queue.holdAlive();
  queue.holdAlive();
  queue.releaseAlive();
  EXPECT_TRUE(driver.alive);
  queue.releaseAlive();
  EXPECT_FALSE(driver.alive);
  queue.releaseAlive();  // unbalanced: ignored
  EXPECT_FALSE(driver.alive);
  queue.setDriver(nullptr);
}

TEST(SimMainQueue, RealTimeModeFollowsTheDriversClock) {
  SimMainQueue queue;
  FakeDriver driver;
  driver.real = 1'000;
  queue.setDriver(&driver);
  queue.setRealtime(true);
  bool ran = false;
  queue.postAfter(milliseconds(50), [&] { ran = true; });
  EXPECT_EQ(queue.nextDeadline(), nanoseconds(50'000'000));
  driver.real += 49'000'000;
  queue.fireDue();
  EXPECT_FALSE(ran);
  driver.real += 1'000'000;
  queue.fireDue();
  EXPECT_TRUE(ran);
  queue.setRealtime(false);
  EXPECT_EQ(queue.nowNs(), 50'000'000);
  queue.setDriver(nullptr);
}

TEST(SimMainQueue, PostsFromOtherThreadsRunInOrderOnTheMainThread) {
  SimMainQueue queue;
  FakeDriver driver;
  queue.setDriver(&driver);
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        queue.post([&, t, i] { seen[t].push_back(i); });
        if (i % 50 == 0) queue.postAfter(milliseconds(1), [] {});
      }
    });
  }
  std::size_t ran = 0;
  while (ran < kThreads * kEach) ran += queue.runPosted();
  for (auto& thread : threads) thread.join();
  for (const auto& list : seen) {
    ASSERT_EQ(list.size(), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(list[i], i);
  }
  EXPECT_GT(driver.wakes.load(), 0);
  EXPECT_EQ(queue.advance(milliseconds(2)), static_cast<std::size_t>(kThreads * kEach / 50));
  queue.setDriver(nullptr);
}

// A turn runs what was there when it began; what that work posts or
// schedules for now waits for the next turn, so the host's loop turns between.
TEST(SimMainQueue, ATurnRunsOnlyTheWorkThatWasThereWhenItBegan) {
  SimMainQueue queue;
  int asked = 0;
  std::function<void()> askAgain = [&] {
    ++asked;
    queue.post(askAgain);
  };
  std::function<void()> retry = [&] {
    ++asked;
    queue.postAfter(nanoseconds(0), retry);
  };
  queue.post(askAgain);
  queue.postAfter(nanoseconds(0), retry);
  EXPECT_TRUE(queue.runTurn());
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(queue.runTurn());
  EXPECT_EQ(asked, 4);
  queue.stop();
  EXPECT_FALSE(queue.runTurn());
  EXPECT_EQ(asked, 4);
}

TEST(SimMainQueue, OnceStoppedNothingQueuedOrPostedLaterRuns) {
  SimMainQueue queue;
  int ran = 0;
  queue.post([&] { ++ran; });
  queue.postAfter(milliseconds(1), [&] { ++ran; });
  queue.stop();
  EXPECT_TRUE(queue.stopped());
  queue.post([&] { ++ran; });
  queue.postAfter(milliseconds(1), [&] { ++ran; });
  EXPECT_EQ(queue.advance(milliseconds(10)), 0u);
  EXPECT_EQ(queue.runPosted(), 0u);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(queue.pendingDelayed(), 0u);
}

// A request pending when the host ends is never answered, so its hold must
// not keep the host's process alive; nor may one made later.
TEST(SimMainQueue, StoppingLetsGoOfTheLoopAndLaterHoldsTakeNothing) {
  SimMainQueue queue;
  FakeDriver driver;
  queue.setDriver(&driver);
  queue.holdAlive();
  ASSERT_TRUE(driver.alive);
  queue.stop();
  EXPECT_FALSE(driver.alive);
  queue.holdAlive();
  EXPECT_FALSE(driver.alive);
  queue.releaseAlive();
  queue.releaseAlive();
  queue.releaseAlive();  // unbalanced: ignored
  queue.holdAlive();
  EXPECT_FALSE(driver.alive);
  FakeDriver next;
  queue.setDriver(&next);  // still stopped: the new loop is not held either
  EXPECT_FALSE(next.alive);
  queue.setDriver(nullptr);
}

// A queue with delayed work and a timer in it, and a record of what fired.
struct BusyQueue {
  BusyQueue() {
    queue.postAfter(milliseconds(10), [this] { fired.push_back("delayed@10"); });
    queue.addRepeating(milliseconds(20), [this] { fired.push_back("timer"); });
  }
  SimMainQueue queue;
  std::vector<std::string> fired;
};

// Every allocation scheduling makes, failed in turn: a failed call changes
// nothing (no id without an entry, nor an entry the clock never reaches),
// and the queue runs on as if it had not been made.
TEST(SimMainQueue, AFailedAllocationWhileSchedulingLeavesTheQueueAsItWas) {
  struct Case {
    const char* label;
    std::function<void(BusyQueue&)> schedule;
    std::vector<std::string> firedWhenMade;
  };
  const std::vector<Case> cases = {
      {"delayed work",
       [](BusyQueue& busy) {
         busy.queue.postAfter(milliseconds(5), [&busy] { busy.fired.push_back("new@5"); });
       },
       {"new@5", "delayed@10", "timer", "timer"}},
      {"a timer",
       [](BusyQueue& busy) {
         busy.queue.addRepeating(milliseconds(15), [&busy] { busy.fired.push_back("new"); });
       },
       {"delayed@10", "new", "timer", "new", "timer"}},
  };
  for (const auto& c : cases) {
    std::size_t failures = 0;
    for (std::size_t nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(c.label) + ", allocation " + std::to_string(nth));
      BusyQueue busy;
      bool failed = false;
      armAllocationFailure(nth);
      try {
        c.schedule(busy);
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      std::size_t counted = disarmAllocationFailure();
      EXPECT_EQ(failed, counted >= nth);
      std::size_t delayed = busy.queue.pendingDelayed(), repeating = busy.queue.liveRepeating();
      busy.queue.advance(milliseconds(40));
      if (!failed) {
        EXPECT_EQ(busy.fired, c.firedWhenMade);
        break;
      }
      ++failures;
      EXPECT_EQ(delayed, 1u);
      EXPECT_EQ(repeating, 1u);
      EXPECT_EQ(busy.fired, (std::vector<std::string>{"delayed@10", "timer", "timer"}));
      EXPECT_EQ(busy.queue.pendingDelayed(), 0u);
      EXPECT_EQ(busy.queue.liveRepeating(), 1u);
    }
    EXPECT_GE(failures, 2u) << c.label;
  }
}

// A timer's next firing is set while it fires: an allocation failing in that
// turn must not cost it its place (it would stay live and never fire again).
TEST(SimMainQueue, AFailedAllocationDuringATurnKeepsEveryTimerOnItsSchedule) {
  for (std::size_t nth = 1;; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth));
    SimMainQueue queue;
    int ticks = 0;
    queue.addRepeating(milliseconds(5), [&] { ++ticks; });
    armAllocationFailure(nth);
    bool failed = false;
    try {
      queue.advance(milliseconds(20));
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    std::size_t counted = disarmAllocationFailure();
    queue.advance(milliseconds(20));
    EXPECT_EQ(ticks, 8);
    EXPECT_EQ(queue.liveRepeating(), 1u);
    if (!failed || counted < nth) break;
  }
}

}  // namespace
}  // namespace kestrune::sim
