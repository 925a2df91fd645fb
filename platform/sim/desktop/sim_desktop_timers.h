// The simulated desktop's timer thread: changes that happen a while after
// the request that caused them (a slow activation, an open's completion).
// The thread starts with the first timer and stops, dropping what is still
// due, when the timers are stopped or destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace kestrune::sim {

class DesktopTimers {
 public:
  DesktopTimers() = default;
  ~DesktopTimers() { stop(); }
  DesktopTimers(const DesktopTimers&) = delete;
  DesktopTimers& operator=(const DesktopTimers&) = delete;

  // Runs `work` on the timer thread after `delay` seconds (at once for none);
  // after stop, drops it.
  void schedule(double delay, std::function<void()> work);
  // Waits for the work running now to end; later timers never run.
  void stop();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> due_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kestrune::sim
