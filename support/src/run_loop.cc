#include "kestrune/support/run_loop.h"

#include <algorithm>
#include <csignal>
#include <system_error>

#include <pthread.h>
#include <unistd.h>

#include <asio/post.hpp>

namespace kestrune {

RunLoop::RunLoop() : keepAlive_(asio::make_work_guard(context_)) {}

void RunLoop::post(std::function<void()> handler) { asio::post(context_, std::move(handler)); }

void RunLoop::run() {
  if (context_.stopped()) return;
  context_.run();
}

void RunLoop::runFor(Clock::duration slice) {
  if (context_.stopped()) return;
  context_.run_for(slice);
}

void RunLoop::stop() { context_.stop(); }

Timer::Timer(RunLoop& loop) : timer_(loop.context()), alive_(std::make_shared<bool>(true)) {}

Timer::~Timer() {
  *alive_ = false;
  timer_.cancel();
}

void Timer::once(Clock::duration delay, std::function<void()> handler) {
  handler_ = std::move(handler);
  repeating_ = false;
  arm(delay);
}

void Timer::repeat(Clock::duration interval, std::function<void()> handler) {
  handler_ = std::move(handler);
  repeating_ = true;
  interval_ = interval;
  arm(interval);
}

void Timer::cancel() {
  repeating_ = false;
  timer_.cancel();
}

void Timer::arm(Clock::duration interval) {
  timer_.expires_after(interval);
  std::weak_ptr<bool> alive = alive_;
  timer_.async_wait([this, alive](const std::error_code& error) {
    auto live = alive.lock();
    if (error || !live || !*live) return;
    if (repeating_) arm(interval_);
    if (handler_) handler_();
  });
}

SignalSource::SignalSource(RunLoop& loop, std::initializer_list<int> signals,
                           std::function<void(int)> handler)
    : signals_(loop.context()), handler_(std::move(handler)) {
  for (int s : signals) signals_.add(s);
  wait();
}

SignalSource::~SignalSource() {
  std::error_code ignored;
  signals_.cancel(ignored);
}

void SignalSource::wait() {
  signals_.async_wait([this](const std::error_code& error, int signal) {
    if (error) return;
    handler_(signal);
    wait();
  });
}

SignalThread::SignalThread(std::initializer_list<int> signals, std::function<void(int)> handler)
    : source_(loop_, signals, std::move(handler)), thread_([this] { loop_.run(); }) {}

SignalThread::~SignalThread() {
  loop_.stop();
  thread_.join();
}

void endBySignal(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigaction(signal, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  // A signal whose default action is not to end the process.
  ::_exit(128 + signal);
}

bool pollWithRunLoop(RunLoop& loop, const std::function<bool()>& condition, Clock::duration timeout,
                     Clock::duration slice) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    auto now = Clock::now();
    if (now >= deadline) return false;
    loop.runFor(std::min(slice, deadline - now));
    if (loop.stopped()) return condition();
  }
  return true;
}

ConcurrentQueue::ConcurrentQueue(std::size_t threads) : pool_(threads) {}

ConcurrentQueue::~ConcurrentQueue() { pool_.join(); }

void ConcurrentQueue::post(std::function<void()> work) { asio::post(pool_, std::move(work)); }

void ConcurrentQueue::join() { pool_.join(); }

GrowingQueue::GrowingQueue(std::size_t maxThreads, ThreadStarter startThread)
    : maxThreads_(std::max<std::size_t>(1, maxThreads)),
      startThread_(startThread ? std::move(startThread) : [](std::function<void()> body) {
        return std::thread(std::move(body));
      }) {}

GrowingQueue::~GrowingQueue() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void GrowingQueue::post(std::function<void()> work) {
  std::unique_lock<std::mutex> lock(mutex_);
  work_.push_back(std::move(work));
  addThreadIfNeeded();
  if (threads_.empty()) {
    // No thread at all, and the system gives none: the work is done here
    // rather than never.
    std::function<void()> mine = std::move(work_.back());
    work_.pop_back();
    lock.unlock();
    mine();
    return;
  }
  lock.unlock();
  wake_.notify_one();
}

// Every idle thread will take one item; when the items outnumber them,
// nobody would be free for the last.
void GrowingQueue::addThreadIfNeeded() {
  if (work_.size() + parts_.size() <= idle_ || threads_.size() >= maxThreads_) return;
  threads_.reserve(threads_.size() + 1);
  try {
    threads_.push_back(startThread_([this] { serve(); }));
  } catch (const std::system_error&) {
    // The work waits for a thread of the queue to come free.
  }
}

std::size_t GrowingQueue::threadCount() {
  std::lock_guard<std::mutex> guard(mutex_);
  return threads_.size();
}

void GrowingQueue::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !work_.empty() || !parts_.empty(); });
    --idle_;
    if (!parts_.empty()) {
      std::shared_ptr<Group> group = std::move(parts_.front());
      parts_.pop_front();
      if (!group->parts.empty()) runPart(lock, *group);
      continue;
    }
    if (work_.empty()) return;  // stopping, and nothing left to run
    std::function<void()> work = std::move(work_.front());
    work_.pop_front();
    lock.unlock();
    work();
    lock.lock();
  }
}

void GrowingQueue::runPart(std::unique_lock<std::mutex>& lock, Group& group) {
  std::function<void()> part = std::move(group.parts.front());
  group.parts.pop_front();
  ++group.running;
  lock.unlock();
  part();
  lock.lock();
  if (--group.running == 0 && group.parts.empty()) group.done.notify_all();
}

TaskGroup::TaskGroup(GrowingQueue& queue)
    : queue_(queue), group_(std::make_shared<GrowingQueue::Group>()) {}

TaskGroup::~TaskGroup() { wait(); }

void TaskGroup::run(std::function<void()> part) {
  {
    std::lock_guard<std::mutex> guard(queue_.mutex_);
    group_->parts.push_back(std::move(part));
    queue_.parts_.push_back(group_);
    queue_.addThreadIfNeeded();
  }
  queue_.wake_.notify_one();
}

void TaskGroup::wait() {
  std::unique_lock<std::mutex> lock(queue_.mutex_);
  while (!group_->parts.empty()) queue_.runPart(lock, *group_);
  // The entries of the parts run here would only wake threads for nothing.
  std::erase(queue_.parts_, group_);
  group_->done.wait(lock, [this] { return group_->running == 0; });
}

SerialQueue::SerialQueue(ConcurrentQueue& queue)
    : strand_(asio::make_strand(queue.pool().get_executor())) {}

void SerialQueue::post(std::function<void()> work) { asio::post(strand_, std::move(work)); }

}  // namespace kestrune
