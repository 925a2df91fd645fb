#include "platform/sim/timer_thread.h"

#include <algorithm>

namespace kestrune::sim {

namespace {

TimerThread::Clock::duration delayOf(double seconds) {
  // Written so that a NaN compares false and counts as no delay.
  double bounded = seconds > 0 ? std::min(seconds, TimerThread::kLongestWait) : 0;
  return std::chrono::duration_cast<TimerThread::Clock::duration>(
      std::chrono::duration<double>(bounded));
}

}  // namespace

void TimerThread::postAfter(double seconds, std::function<void()> task) {
  auto due = Clock::now() + delayOf(seconds);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (stopping_) return;
    due_.emplace(due, std::move(task));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_all();
}

void TimerThread::stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TimerThread::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (due_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto first = due_.begin();
    if (first->first > Clock::now()) {
      wake_.wait_until(lock, first->first);
      continue;
    }
    auto task = std::move(first->second);
    due_.erase(first);
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace kestrune::sim
