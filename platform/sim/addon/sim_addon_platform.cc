#include "platform/sim/addon/sim_addon_platform.h"

#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/sim/addon/uv_main_queue_driver.h"

namespace kestrune::sim {
namespace {

// One driver per process, shared by every attachment: each addon of the host
// attaches once, and the driver goes with the last of them.
struct Attachments {
  std::unique_ptr<UvMainQueueDriver> driver;
  int count = 0;
};

Attachments& attachments() {
  static auto* all = new Attachments;  // never destroyed, as the context
  return *all;
}

}  // namespace

SimAddonPlatform::~SimAddonPlatform() {
  auto& all = attachments();
  if (--all.count > 0) return;
  context_.mainQueue().setDriver(nullptr);  // drops queued work
  all.driver.reset();
}

SimAddonContext& simContextOf(platform::AddonPlatform& platform) {
  return static_cast<SimAddonPlatform&>(platform).context();
}

}  // namespace kestrune::sim

namespace kestrune::platform {

std::unique_ptr<AddonPlatform> attachAddonPlatform(const AddonHost& host) {
  auto& context = sim::SimAddonContext::instance();
  auto& all = sim::attachments();
  auto* loop = static_cast<uv_loop_s*>(host.eventLoop);
  if (all.driver == nullptr) {
    all.driver = std::make_unique<sim::UvMainQueueDriver>(loop, context.mainQueue());
    context.mainQueue().setDriver(all.driver.get());
    context.mainQueue().setRealtime(!host.virtualClock);
  } else if (all.driver->loop() != loop) {
    throw std::runtime_error("the simulated Mac serves the main thread's event loop only");
  }
  if (host.virtualClock) context.mainQueue().setRealtime(false);
  ++all.count;
  return std::make_unique<sim::SimAddonPlatform>(context);
}

}  // namespace kestrune::platform
