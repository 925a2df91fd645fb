// The stand-in build's backend: every area is simulated from one world
// document and records its actions in one log.
#include "platform/sim/sim_backend.h"

namespace kestrune::platform {

std::unique_ptr<Backend> openBackend(MainDispatcher* mainThread) {
  return std::make_unique<sim::SimBackend>(std::make_shared<sim::SimContext>(sim::SimContext{
      sim::SimWorld::fromEnvironment(), sim::ActionLog::fromEnvironment(), mainThread}));
}

}  // namespace kestrune::platform
