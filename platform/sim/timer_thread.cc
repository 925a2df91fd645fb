#include "platform/sim/timer_thread.h"

#include <algorithm>
#include <system_error>

namespace kestrune::sim {

namespace {

TimerThread::Clock::duration delayOf(double seconds) {
  // Written so that a NaN compares false and counts as no delay.
  double bounded = seconds > 0 ? std::min(seconds, TimerThread::kLongestWait) : 0;
  return std::chrono::duration_cast<TimerThread::Clock::duration>(
      std::chrono::duration<double>(bounded));
}

}  // namespace

TimerThread::TimerThread(ThreadStarter startThread)
    : startThread_(startThread ? std::move(startThread) : [](std::function<void()> body) {
        return std::thread(std::move(body));
      }) {}

bool TimerThread::postAfter(double seconds, std::function<void()> task) {
  auto due = Clock::now() + delayOf(seconds);
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_ || !startLocked()) {
    lock.unlock();
    // Its captures may hold a completion whose end takes locks of its own.
    task = nullptr;
    return false;
  }
  due_.emplace(due, std::move(task));
  lock.unlock();
  wake_.notify_all();
  return true;
}

// Once started, the thread runs until stop, so a task is only ever queued
// with a thread to run it.
bool TimerThread::startLocked() {
  if (thread_.joinable()) return true;
  try {
    thread_ = startThread_([this] { run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return thread_.joinable();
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
