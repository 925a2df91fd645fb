// The main run loop and the work queues every program is built on. All of it
// sits on standalone asio; callers see only these small types.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

namespace kestrune {

using Clock = std::chrono::steady_clock;

// Runs on the thread that calls run(); handlers posted from any thread run
// there in the order they were posted.
class RunLoop {
 public:
  RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  asio::io_context& context() { return context_; }

  // Safe from any thread.
  void post(std::function<void()> handler);

  // Runs until stop(). Returns at once when stop() came first.
  void run();
  // Runs handlers for at most `slice`, sleeping when there is nothing to do.
  void runFor(Clock::duration slice);
  // Safe from any thread and from inside a handler.
  void stop();
  bool stopped() const { return context_.stopped(); }

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> keepAlive_;
};

// A timer on a run loop. Destroying it cancels it.
class Timer {
 public:
  explicit Timer(RunLoop& loop);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void once(Clock::duration delay, std::function<void()> handler);
  // Fires every `interval` until cancelled; the first firing is one interval away.
  void repeat(Clock::duration interval, std::function<void()> handler);
  void cancel();

 private:
  void arm(Clock::duration interval);

  asio::steady_timer timer_;
  std::function<void()> handler_;
  Clock::duration interval_{};
  bool repeating_ = false;
  std::shared_ptr<bool> alive_;
};

// Delivers signals as handlers on the run loop.
class SignalSource {
 public:
  SignalSource(RunLoop& loop, std::initializer_list<int> signals, std::function<void(int)> handler);
  ~SignalSource();

 private:
  void wait();

  asio::signal_set signals_;
  std::function<void(int)> handler_;
};

// Delivers signals as calls on a thread of its own, whatever the run loop is
// doing: for a program whose main thread may be busy for long when one comes.
class SignalThread {
 public:
  SignalThread(std::initializer_list<int> signals, std::function<void(int)> handler);
  ~SignalThread();
  SignalThread(const SignalThread&) = delete;
  SignalThread& operator=(const SignalThread&) = delete;

 private:
  RunLoop loop_;
  SignalSource source_;
  std::thread thread_;
};

// Ends the process as `signal`'s default action does (a program that
// handles a signal only to tidy up before it goes).
[[noreturn]] void endBySignal(int signal);

// Runs `condition` between short slices of the run loop until it holds or the
// deadline passes; returns whether it held. The run loop keeps serving its
// other handlers (notifications, timers) while waiting.
bool pollWithRunLoop(RunLoop& loop, const std::function<bool()>& condition, Clock::duration timeout,
                     Clock::duration slice = std::chrono::milliseconds(10));

// Starts a thread running `body`, or throws std::system_error as
// std::thread does when the system refuses one. Empty: std::thread itself;
// tests give one that refuses.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

// A pool of threads running posted work in parallel.
class ConcurrentQueue {
 public:
  explicit ConcurrentQueue(std::size_t threads);
  ~ConcurrentQueue();  // waits for posted work to finish

  void post(std::function<void()> work);
  asio::thread_pool& pool() { return pool_; }
  void join();

 private:
  asio::thread_pool pool_;
};

// Work that may block for long (on another application, say) running in
// parallel on one bounded set of threads: a thread is added whenever every
// thread is busy, up to maxThreads, so one stalled item never holds back an
// unrelated one; past the bound, or while the system has no thread to spare,
// work waits for the first thread to come free (and with no thread at all it
// runs on the thread that posts it). Threads are made as they are needed and
// kept for the queue's life. Work that splits itself into parts and waits
// for them does so with a TaskGroup on the same queue, so a full queue never
// deadlocks.
class GrowingQueue {
 public:
  using ThreadStarter = kestrune::ThreadStarter;

  explicit GrowingQueue(std::size_t maxThreads, ThreadStarter startThread = nullptr);
  ~GrowingQueue();  // runs the work already posted, then joins
  GrowingQueue(const GrowingQueue&) = delete;
  GrowingQueue& operator=(const GrowingQueue&) = delete;

  void post(std::function<void()> work);
  std::size_t threadCount();

 private:
  friend class TaskGroup;
  struct Group {
    std::deque<std::function<void()>> parts;  // not yet taken
    std::size_t running = 0;
    std::condition_variable done;
  };

  void serve();
  void addThreadIfNeeded();  // with the lock held
  void runPart(std::unique_lock<std::mutex>& lock, Group& group);

  const std::size_t maxThreads_;
  const ThreadStarter startThread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> work_;
  // One entry for each part given to a group; a thread that takes an entry
  // runs the next part of that group, if its waiter has not run it already.
  std::deque<std::shared_ptr<Group>> parts_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// The parts of one piece of work, run in parallel on a GrowingQueue and
// waited for together. Threads take parts before other work, and wait runs
// every part that no thread has taken yet on the waiting thread itself: a
// waiter never holds a thread that its parts need, so its parts always end,
// however full the queue.
class TaskGroup {
 public:
  explicit TaskGroup(GrowingQueue& queue);
  ~TaskGroup();  // waits
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void run(std::function<void()> part);
  // Returns once every part given so far has ended.
  void wait();

 private:
  GrowingQueue& queue_;
  std::shared_ptr<GrowingQueue::Group> group_;
};

// Work that runs one item at a time, in posted order, on a pool's threads.
class SerialQueue {
 public:
  explicit SerialQueue(ConcurrentQueue& queue);

  void post(std::function<void()> work);

 private:
  asio::strand<asio::thread_pool::executor_type> strand_;
};

}  // namespace kestrune
