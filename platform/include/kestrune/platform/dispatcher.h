// The main thread's queue, as component code sees it: post work to run there
// soon, or after a delay, cancel delayed work that is no longer wanted, hear
// there when a descriptor becomes readable, and (a program's main thread)
// serve it. A program's backend runs it on its run loop; an addon's backend
// runs it from the host's event loop; a macOS backend would map it to the
// main dispatch queue and its read sources, and serving to the main run loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace kestrune::platform {

// Held by whoever watches a descriptor; the watch ends when it is destroyed.
class ReadableWatch {
 public:
  virtual ~ReadableWatch() = default;
};

class MainDispatcher {
 public:
  using TaskId = std::uint64_t;
  using Duration = std::chrono::nanoseconds;

  virtual ~MainDispatcher() = default;

  // Safe from any thread; tasks posted from one thread run in posted order.
  virtual void post(std::function<void()> task) = 0;
  // Runs `task` on the main thread once `delay` has passed. Safe from any thread.
  virtual TaskId postAfter(Duration delay, std::function<void()> task) = 0;
  // Drops delayed work that has not started; unknown or finished ids are ignored.
  virtual void cancel(TaskId id) = 0;

  // Runs `ready` on the main thread when `fd` is readable, and again after
  // each run for as long as it stays readable, until the watch is destroyed.
  // The descriptor stays the caller's; destroy the watch before closing it.
  // Main thread only. A dispatcher that cannot watch descriptors returns
  // nullptr, and the caller waits on a thread of its own instead.
  virtual std::unique_ptr<ReadableWatch> watchReadable(int fd, std::function<void()> ready) {
    (void)fd;
    (void)ready;
    return nullptr;
  }

  // Main thread only: serves the queue on the calling thread until its loop
  // stops (a program's ends with the process). After each burst of work it
  // keeps looking for `stayAwake` before it sleeps, so that work following at
  // once is taken without a wake-up from the kernel. A dispatcher whose loop
  // the host runs (an addon's) returns at once.
  virtual void serve(Duration stayAwake = {}) { (void)stayAwake; }
};

}  // namespace kestrune::platform
