#include "kestrune/support/run_loop.h"

#include <algorithm>
#include <csignal>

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

GrowingQueue::GrowingQueue(std::size_t maxThreads)
    : maxThreads_(std::max<std::size_t>(1, maxThreads)) {}

GrowingQueue::~GrowingQueue() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void GrowingQueue::post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    work_.push_back(std::move(work));
    // Every idle thread will take one item; when the items outnumber them,
    // nobody would be free for this one.
    if (work_.size() > idle_ && threads_.size() < maxThreads_) {
      threads_.emplace_back([this] { serve(); });
    }
  }
  wake_.notify_one();
}

std::size_t GrowingQueue::threadCount() {
  std::lock_guard<std::mutex> guard(mutex_);
  return threads_.size();
}

void GrowingQueue::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !work_.empty(); });
    --idle_;
    if (work_.empty()) return;  // stopping, and nothing left to run
    std::function<void()> work = std::move(work_.front());
    work_.pop_front();
    lock.unlock();
    work();
    lock.lock();
  }
}

SerialQueue::SerialQueue(ConcurrentQueue& queue)
    : strand_(asio::make_strand(queue.pool().get_executor())) {}

void SerialQueue::post(std::function<void()> work) { asio::post(strand_, std::move(work)); }

}  // namespace kestrune
