#include "platform/sim/desktop/sim_desktop_timers.h"

#include <algorithm>

namespace kestrune::sim {

void DesktopTimers::schedule(double delay, std::function<void()> work) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (stopping_) return;
  auto due = std::chrono::steady_clock::now() +
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                 std::chrono::duration<double>(std::max(0.0, delay)));
  due_.emplace(due, std::move(work));
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  wake_.notify_all();
}

void DesktopTimers::stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DesktopTimers::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (due_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto first = due_.begin();
    if (first->first > std::chrono::steady_clock::now()) {
      wake_.wait_until(lock, first->first);
      continue;
    }
    auto work = std::move(first->second);
    due_.erase(first);
    lock.unlock();
    work();
    lock.lock();
  }
}

}  // namespace kestrune::sim
