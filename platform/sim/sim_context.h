// State shared by every simulated platform area of one process.
#pragma once

#include "platform/sim/action_log.h"
#include "platform/sim/sim_world.h"

namespace kestrune::platform {
class MainDispatcher;
}

namespace kestrune::sim {

struct SimContext {
  SimWorld world;
  ActionLog log;
  // Where notifications are delivered; null in programs without a main loop.
  platform::MainDispatcher* mainThread = nullptr;
};

}  // namespace kestrune::sim
