// The stand-in build's platform factory: every area is simulated from one
// world document and records its actions in one log.
#include <memory>

#include "kestrune/platform/platform.h"
#include "sim_context.h"
#include "sim_desktop.h"
#include "sim_media.h"
#include "sim_process_info.h"

namespace kestrune::platform {

std::unique_ptr<Platform> createPlatform(MainDispatcher* mainThread, unsigned areas) {
  auto context = std::make_shared<sim::SimContext>(sim::SimContext{
      sim::SimWorld::fromEnvironment(), sim::ActionLog::fromEnvironment(), mainThread});
  std::shared_ptr<sim::DesktopSim> desktop;
  if (areas & kDesktopAreas) desktop = sim::DesktopSim::create(context);
  auto platform = std::make_unique<Platform>();
  if (areas & kMediaKeyAreas) {
    platform->mediaRemote = std::make_unique<sim::SimMediaRemoteLoader>(context);
    platform->hidEvents = std::make_unique<sim::SimHidEvents>(context);
  }
  if (areas & kCalendarAreas) {
    platform->processInfo = std::make_unique<sim::SimProcessInfo>(*context);
  }
  if (desktop) {
    platform->accessibility = desktop->makeAccessibility();
    platform->windowList = desktop->makeWindowList();
    platform->workspace = desktop->makeWorkspace();
    platform->screen = desktop->makeScreen();
  }
  platform->backend = context;
  return platform;
}

}  // namespace kestrune::platform
