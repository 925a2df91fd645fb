#include "testing/desktop_platform.h"

#include "platform/sim/sim_backend.h"

namespace kestrune::testing {

DesktopPlatform desktopPlatformFor(const std::string& worldText) {
  sim::SimBackend backend(std::make_shared<sim::SimContext>(
      sim::SimContext{sim::SimWorld::fromText(worldText), sim::ActionLog(""), nullptr}));
  return DesktopPlatform{platform::createAccessibility(backend),
                         platform::createWindowList(backend), platform::createWorkspace(backend),
                         platform::createScreen(backend)};
}

DesktopPlatform desktopPlatformFor(const Json& world) { return desktopPlatformFor(world.dump()); }

}  // namespace kestrune::testing
