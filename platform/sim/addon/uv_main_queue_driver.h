// Drives the simulated main queue from the host's libuv loop: an unref'd async
// handle runs posted work on the JavaScript thread (in the loop's poll phase),
// one turn's worth per wake (what that work posts waits for the next turn),
// a second async handle is ref'd only while a request holds the loop open,
// and in real-time mode an unref'd timer fires delayed work when it is due.
// Idle, the driver keeps nothing alive.
#pragma once

#include <cstdint>

#include "platform/sim/addon/sim_main_queue.h"

struct uv_loop_s;

namespace kestrune::sim {

class UvMainQueueDriver : public MainQueueDriver {
 public:
  UvMainQueueDriver(uv_loop_s* loop, SimMainQueue& queue);
  ~UvMainQueueDriver() override;  // closes the handles; detach from the queue first

  void wake() override;
  void keepAlive(bool held) override;
  std::int64_t realNowNs() override;

  uv_loop_s* loop() const { return loop_; }

 private:
  struct Handles;
  void pump();

  uv_loop_s* loop_;
  SimMainQueue& queue_;
  Handles* handles_;  // freed by the loop's close callbacks
};

}  // namespace kestrune::sim
