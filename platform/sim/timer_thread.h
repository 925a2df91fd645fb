// A thread of the stand-in's own that runs work at a later time: latencies,
// completions and the changes a real system makes a while after the request
// that caused them, never on the caller's thread. The thread starts with the
// first task; stopping drops what is still due.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace kestrune::sim {

class TimerThread {
 public:
  using Clock = std::chrono::steady_clock;
  // Longer waits are cut to this (about 30 years), which the clock can hold.
  static constexpr double kLongestWait = 1e9;

  TimerThread() = default;
  ~TimerThread() { stop(); }
  TimerThread(const TimerThread&) = delete;
  TimerThread& operator=(const TimerThread&) = delete;

  // Runs `task` after `seconds` (at once for none, a negative or a NaN
  // delay); tasks due at the same time run in the order they were posted.
  // After stop, drops it.
  void postAfter(double seconds, std::function<void()> task);
  void post(std::function<void()> task) { postAfter(0, std::move(task)); }
  // Waits for the task running now to end; later tasks never run.
  void stop();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<Clock::time_point, std::function<void()>> due_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kestrune::sim
