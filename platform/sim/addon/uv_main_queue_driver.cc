#include "platform/sim/addon/uv_main_queue_driver.h"

#include <uv.h>

#include <algorithm>
#include <stdexcept>

namespace kestrune::sim {

struct UvMainQueueDriver::Handles {
  uv_async_t work{};
  uv_async_t alive{};
  uv_timer_t timer{};
  UvMainQueueDriver* owner = nullptr;  // null once the driver is gone
  int open = 0;

  template <typename Handle>
  static void pumpFrom(Handle* handle) {
    auto* handles = static_cast<Handles*>(handle->data);
    if (handles->owner != nullptr) handles->owner->pump();
  }
  static void closed(uv_handle_t* handle) {
    auto* handles = static_cast<Handles*>(handle->data);
    if (--handles->open == 0) delete handles;
  }
  uv_handle_t* all(int i) {
    uv_handle_t* list[] = {reinterpret_cast<uv_handle_t*>(&work),
                           reinterpret_cast<uv_handle_t*>(&alive),
                           reinterpret_cast<uv_handle_t*>(&timer)};
    return list[i];
  }
};

UvMainQueueDriver::UvMainQueueDriver(uv_loop_s* loop, SimMainQueue& queue)
    : loop_(loop), queue_(queue), handles_(new Handles) {
  handles_->work.data = handles_->alive.data = handles_->timer.data = handles_;
  if (uv_async_init(loop, &handles_->work, &Handles::pumpFrom<uv_async_t>) != 0) {
    delete handles_;
    throw std::runtime_error("cannot attach the main queue to the host's event loop");
  }
  // Neither of these can fail once the loop took the first handle.
  uv_async_init(loop, &handles_->alive, nullptr);
  uv_timer_init(loop, &handles_->timer);
  handles_->owner = this;
  for (int i = 0; i < 3; ++i) uv_unref(handles_->all(i));
  handles_->open = 3;
}

UvMainQueueDriver::~UvMainQueueDriver() {
  handles_->owner = nullptr;
  for (int i = 0; i < 3; ++i) uv_close(handles_->all(i), &Handles::closed);
}

void UvMainQueueDriver::wake() { uv_async_send(&handles_->work); }

void UvMainQueueDriver::keepAlive(bool held) {
  if (held) {
    uv_ref(handles_->all(1));
  } else {
    uv_unref(handles_->all(1));
  }
}

std::int64_t UvMainQueueDriver::realNowNs() { return static_cast<std::int64_t>(uv_hrtime()); }

void UvMainQueueDriver::pump() {
  // One turn's work; what it leaves waits for the next turn of the loop, so
  // the host's timers and I/O get theirs in between. Work already due goes
  // by the async handle: a timer restarted at 0 ms from its own callback
  // would run again in the same timer phase, and starve the host as surely.
  std::optional<SimMainQueue::Duration> next;
  if (queue_.runTurn()) {
    wake();
  } else if (queue_.realtime()) {
    next = queue_.nextDeadline();
  }
  if (!next) {
    uv_timer_stop(&handles_->timer);
    return;
  }
  // libuv counts whole milliseconds; rounding up makes the work due on arrival.
  auto ms =
      std::max<std::uint64_t>(1, static_cast<std::uint64_t>((next->count() + 999'999) / 1'000'000));
  uv_timer_start(&handles_->timer, &Handles::pumpFrom<uv_timer_t>, ms, 0);
}

}  // namespace kestrune::sim
