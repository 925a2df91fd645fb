#include "platform/sim/addon/surfaces/sim_frame_timing.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/sim/addon/appkit/sim_objects.h"

namespace kestrune::sim {

// A display link or a timer: a repeating entry of the main queue while
// scheduled. The queue holds it weakly, and each firing holds it (and so its
// target) for the length of the call, as the run loop retains a source it
// is running.
class SimFrameSource : public platform::DisplayLink,
                       public std::enable_shared_from_this<SimFrameSource> {
 public:
  SimFrameSource(SimFrameTiming& timing, const char* kind, std::int64_t intervalNs,
                 std::function<void()> fire)
      : timing_(timing),
        live_(timing.context_, kind, this),
        kind_(kind),
        intervalNs_(std::max<std::int64_t>(intervalNs, 1)),
        fire_(std::move(fire)) {}
  ~SimFrameSource() override { cancel(); }

  void addToMainRunLoop() override {
    if (scheduled_ || invalidated_) return;
    std::weak_ptr<SimFrameSource> weak = shared_from_this();
    task_ =
        timing_.context_.mainQueue().addRepeating(std::chrono::nanoseconds(intervalNs_), [weak] {
          if (auto self = weak.lock()) self->fireOnce();
        });
    scheduled_ = true;
    timing_.context_.record(
        {{"op", std::string(kind_) + ".schedule"}, {"intervalNs", intervalNs_}});
  }

  void invalidate() override {
    if (invalidated_) return;
    invalidated_ = true;
    cancel();
    timing_.context_.record({{"op", std::string(kind_) + ".invalidate"}});
  }

 private:
  void fireOnce() {
    if (invalidated_) return;
    ++timing_.firings_;
    auto fire = fire_;  // the target stays alive even when the call invalidates
    fire();
  }
  void cancel() {
    if (!scheduled_) return;
    scheduled_ = false;
    timing_.context_.mainQueue().cancel(task_);
  }

  SimFrameTiming& timing_;
  LiveToken live_;
  const char* kind_;
  std::int64_t intervalNs_;
  std::function<void()> fire_;
  platform::MainDispatcher::TaskId task_ = 0;
  bool scheduled_ = false;
  bool invalidated_ = false;
};

namespace {

std::int64_t intervalForFps(std::optional<int> fps) {
  const int rate = std::clamp(fps.value_or(60), 1, 120);
  return static_cast<std::int64_t>(std::llround(1e9 / rate));
}

}  // namespace

std::shared_ptr<platform::DisplayLink> SimFrameTiming::displayLink(platform::Window& window,
                                                                   std::function<void()> fire) {
  auto& simWindow = dynamic_cast<SimWindow&>(window);
  simWindow.kit().enter("Window.displayLink");
  if (!context_.section("appkit").value("displayLinks", true)) return nullptr;
  std::optional<int> fps;
  if (auto screen = simWindow.screenInternal()) fps = screen->maximumFramesPerSecond();
  return std::make_shared<SimFrameSource>(*this, "displayLink", intervalForFps(fps),
                                          std::move(fire));
}

std::shared_ptr<platform::FrameSource> SimFrameTiming::scheduleRepeatingTimer(
    double interval, std::function<void()> fire) {
  const double ns = std::isfinite(interval) && interval > 0 ? interval * 1e9 : 1e9;
  auto timer = std::make_shared<SimFrameSource>(
      *this, "timer", static_cast<std::int64_t>(std::llround(ns)), std::move(fire));
  timer->addToMainRunLoop();
  return timer;
}

}  // namespace kestrune::sim
