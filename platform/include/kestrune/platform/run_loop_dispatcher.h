// The programs' main-thread dispatcher: tasks run on the RunLoop that main
// owns and runs. Delayed work waits on one timer of that loop, armed for the
// earliest task; the timer is only touched on the loop's thread, so posting
// and cancelling from other threads take no more than a short lock.
#pragma once

#include <memory>

#include "kestrune/platform/dispatcher.h"

namespace kestrune {
class RunLoop;
}

namespace kestrune::platform {

class RunLoopDispatcher final : public MainDispatcher {
 public:
  // `loop` must outlive the dispatcher. Destroy the dispatcher on the loop's
  // thread, or when the loop no longer runs; tasks not yet run are dropped.
  explicit RunLoopDispatcher(RunLoop& loop);
  ~RunLoopDispatcher() override;
  RunLoopDispatcher(const RunLoopDispatcher&) = delete;
  RunLoopDispatcher& operator=(const RunLoopDispatcher&) = delete;

  void post(std::function<void()> task) override;
  TaskId postAfter(Duration delay, std::function<void()> task) override;
  void cancel(TaskId id) override;
  std::unique_ptr<ReadableWatch> watchReadable(int fd, std::function<void()> ready) override;
  // Runs the loop until it is stopped.
  void serve(Duration stayAwake = {}) override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kestrune::platform
