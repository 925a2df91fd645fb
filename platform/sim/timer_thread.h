// A thread of the stand-in's own that runs work at a later time: latencies,
// completions and the changes a real system makes a while after the request
// that caused them, never on the caller's thread. The thread starts with the
// first task; stopping drops what is still due.
//
// A system that refuses the thread (a cap on threads) gets no exception out
// of a post: the task is dropped, as after a stop, and the next post asks for
// the thread again. A completion dropped that way fails its call where the
// caller waits for it, and a program on its way out never needs the thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "kestrune/support/run_loop.h"

namespace kestrune::sim {

class TimerThread {
 public:
  using Clock = std::chrono::steady_clock;
  // Longer waits are cut to this (about 30 years), which the clock can hold.
  static constexpr double kLongestWait = 1e9;

  // Tests give a starter that refuses; by default std::thread.
  explicit TimerThread(ThreadStarter startThread = nullptr);
  ~TimerThread() { stop(); }
  TimerThread(const TimerThread&) = delete;
  TimerThread& operator=(const TimerThread&) = delete;

  // Runs `task` after `seconds` (at once for none, a negative or a NaN
  // delay); tasks due at the same time run in the order they were posted.
  // False when it never will: after stop, or while the system refuses the
  // thread; `task` is then destroyed before this returns, outside any lock.
  bool postAfter(double seconds, std::function<void()> task);
  bool post(std::function<void()> task) { return postAfter(0, std::move(task)); }
  // Waits for the task running now to end; later tasks never run.
  void stop();

 private:
  void run();
  // Whether the thread runs, starting it if need be; with the lock held.
  bool startLocked();

  const ThreadStarter startThread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<Clock::time_point, std::function<void()>> due_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kestrune::sim
