// The main thread's queue, as component code sees it: post work to run there
// soon, or after a delay, and cancel delayed work that is no longer wanted.
// A program's backend runs it on its run loop; an addon's backend runs it from
// the host's event loop; a macOS backend would map it to the main dispatch
// queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace kestrune::platform {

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
};

}  // namespace kestrune::platform
