// The stand-in backend: every simulated area of one process shares one
// SimContext (world, action log, main-thread dispatcher), and the desktop
// areas (accessibility, window list, workspace, screen) share one DesktopSim.
#pragma once

#include <memory>
#include <mutex>

#include "kestrune/platform/backend.h"
#include "platform/sim/sim_context.h"

namespace kestrune::sim {

class DesktopSim;

class SimBackend final : public platform::Backend {
 public:
  explicit SimBackend(std::shared_ptr<SimContext> context) : context_(std::move(context)) {}

  // Every Backend of this build is a SimBackend.
  static SimBackend& of(platform::Backend& backend) { return static_cast<SimBackend&>(backend); }

  const std::shared_ptr<SimContext>& context() const { return context_; }
  // Made from the world's "desktop" section on first use (desktop library);
  // throws WorldError when that section is unusable.
  std::shared_ptr<DesktopSim> desktop();

 private:
  std::shared_ptr<SimContext> context_;
  std::mutex desktopMutex_;
  std::shared_ptr<DesktopSim> desktop_;
};

}  // namespace kestrune::sim
