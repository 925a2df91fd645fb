#include "kestrune/platform/run_loop_dispatcher.h"

#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/posix/stream_descriptor.hpp>

#include "kestrune/support/run_loop.h"

namespace kestrune::platform {

// Shared with the handlers on the loop, which hold it weakly: a handler that
// runs after the dispatcher is gone does nothing.
struct RunLoopDispatcher::State : std::enable_shared_from_this<State> {
  explicit State(RunLoop& loop) : loop(loop), timer(loop.context()) {}

  // Loop thread only: runs the due tasks one at a time, so a task may cancel
  // a later one that is already due, then waits for the next.
  void runDue();
  void arm();

  RunLoop& loop;
  asio::steady_timer timer;                     // loop thread only
  std::optional<Clock::time_point> waitingFor;  // loop thread only

  std::mutex mutex;
  TaskId lastId = 0;
  // Delayed tasks by deadline; equal deadlines run in the order posted.
  std::map<std::pair<Clock::time_point, TaskId>, std::function<void()>> delayed;
  std::map<TaskId, Clock::time_point> deadlines;
};

void RunLoopDispatcher::State::runDue() {
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> guard(mutex);
      auto first = delayed.begin();
      if (first == delayed.end() || first->first.first > Clock::now()) break;
      task = std::move(first->second);
      deadlines.erase(first->first.second);
      delayed.erase(first);
    }
    task();
  }
  arm();
}

void RunLoopDispatcher::State::arm() {
  Clock::time_point next;
  {
    std::lock_guard<std::mutex> guard(mutex);
    if (!delayed.empty()) next = delayed.begin()->first.first;
  }
  if (next == Clock::time_point()) {
    timer.cancel();
    waitingFor.reset();
    return;
  }
  if (waitingFor == next) return;  // the pending wait is for it
  timer.expires_at(next);          // cancels a wait for a later task
  waitingFor = next;
  // An expired wait cannot be cancelled: its handler may come after the
  // dispatcher is gone.
  timer.async_wait([weak = weak_from_this()](const std::error_code& error) {
    auto state = weak.lock();
    if (error || !state) return;
    state->waitingFor.reset();
    state->runDue();
  });
}

RunLoopDispatcher::RunLoopDispatcher(RunLoop& loop) : state_(std::make_shared<State>(loop)) {}

RunLoopDispatcher::~RunLoopDispatcher() { state_->timer.cancel(); }

void RunLoopDispatcher::post(std::function<void()> task) {
  std::weak_ptr<State> weak = state_;
  state_->loop.post([weak, task = std::move(task)] {
    if (weak.lock()) task();
  });
}

MainDispatcher::TaskId RunLoopDispatcher::postAfter(Duration delay, std::function<void()> task) {
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(delay);
  TaskId id;
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    id = ++state_->lastId;
    state_->delayed.emplace(std::pair{deadline, id}, std::move(task));
    state_->deadlines.emplace(id, deadline);
  }
  std::weak_ptr<State> weak = state_;
  state_->loop.post([weak] {
    if (auto state = weak.lock()) state->arm();
  });
  return id;
}

void RunLoopDispatcher::cancel(TaskId id) {
  std::function<void()> dropped;  // destroyed outside the lock
  {
    std::lock_guard<std::mutex> guard(state_->mutex);
    auto it = state_->deadlines.find(id);
    if (it == state_->deadlines.end()) return;
    auto task = state_->delayed.find(std::pair{it->second, id});
    dropped = std::move(task->second);
    state_->delayed.erase(task);
    state_->deadlines.erase(it);
  }
  // The timer stays armed; when it fires with nothing due it re-arms for the
  // next task or stops.
}

namespace {

// Each wait is a fresh one: the reactor registers the descriptor anew for
// it, so a descriptor left readable by a run is reported again at once (the
// watch tests hold the loop to that).
class LoopWatch final : public ReadableWatch {
 public:
  LoopWatch(RunLoop& loop, int fd, std::function<void()> ready)
      : state_(std::make_shared<State>(loop, fd, std::move(ready))) {
    wait(state_);
  }
  ~LoopWatch() override {
    state_->live = false;
    // Gives the descriptor back, with the pending wait cancelled.
    state_->descriptor.release();
  }

 private:
  struct State {
    State(RunLoop& loop, int fd, std::function<void()> ready)
        : descriptor(loop.context(), fd), ready(std::move(ready)) {}
    asio::posix::stream_descriptor descriptor;
    std::function<void()> ready;
    bool live = true;
  };

  static void wait(std::shared_ptr<State> state) {
    auto& descriptor = state->descriptor;
    descriptor.async_wait(asio::posix::descriptor_base::wait_read,
                          [state = std::move(state)](const std::error_code& error) {
                            if (!error) run(state);
                          });
  }

  static void run(const std::shared_ptr<State>& state) {
    if (!state->live) return;
    state->ready();
    if (state->live) wait(state);  // else `ready` ended the watch
  }

  std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<ReadableWatch> RunLoopDispatcher::watchReadable(int fd,
                                                                std::function<void()> ready) {
  return std::make_unique<LoopWatch>(state_->loop, fd, std::move(ready));
}

void RunLoopDispatcher::serve(Duration stayAwake) {
  asio::io_context& context = state_->loop.context();
  const auto awake = std::chrono::duration_cast<Clock::duration>(stayAwake);
  // The loop's work guard keeps run_one() waiting until stop().
  while (context.run_one() > 0) {
    auto until = Clock::now() + awake;
    while (Clock::now() < until && !context.stopped()) {
      if (context.poll() > 0) until = Clock::now() + awake;
    }
  }
}

}  // namespace kestrune::platform
