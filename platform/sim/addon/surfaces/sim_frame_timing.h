// Simulated display links and timers on the main queue's virtual clock. A
// window's display link fires at its screen's frame rate (60 when the screen
// reports none, clamped to 1 ... 120). Each link and timer is live
// ("displayLink", "timer") until the last reference to it goes.
//
// World keys ("appkit" section):
//   "displayLinks": bool   windows give display links (true)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "kestrune/platform/frame_timing.h"
#include "platform/sim/addon/sim_addon_context.h"

namespace kestrune::sim {

class SimFrameTiming : public platform::FrameTiming {
 public:
  explicit SimFrameTiming(SimAddonContext& context) : context_(context) {}

  std::shared_ptr<platform::DisplayLink> displayLink(platform::Window& window,
                                                     std::function<void()> fire) override;
  std::shared_ptr<platform::FrameSource> scheduleRepeatingTimer(
      double interval, std::function<void()> fire) override;

  std::int64_t firings() const { return firings_; }

 private:
  friend class SimFrameSource;
  SimAddonContext& context_;
  std::int64_t firings_ = 0;
};

}  // namespace kestrune::sim
