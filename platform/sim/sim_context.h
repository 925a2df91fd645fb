// State shared by every simulated platform area of one process.
#pragma once

#include "action_log.h"
#include "sim_world.h"

namespace kestrune {
class RunLoop;
}

namespace kestrune::sim {

struct SimContext {
  SimWorld world;
  ActionLog log;
  RunLoop* mainLoop = nullptr;  // where notifications are delivered; may be null
};

}  // namespace kestrune::sim
