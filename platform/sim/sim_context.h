// State shared by every simulated platform area of one process.
#pragma once

#include <functional>

#include "platform/sim/action_log.h"
#include "platform/sim/sim_world.h"

namespace kestrune::platform {
class MainDispatcher;
}

namespace kestrune::sim {

struct SimContext {
  SimContext(SimWorld world, ActionLog log, platform::MainDispatcher* mainThread = nullptr)
      : world(std::move(world)), log(std::move(log)), mainThread(mainThread) {}

  SimWorld world;
  ActionLog log;
  // Where notifications are delivered; null in programs without a main loop.
  platform::MainDispatcher* mainThread = nullptr;
  // How the stand-in waits out an application's answer time or a messaging
  // time-out; empty: it sleeps. Tests record the waits instead.
  std::function<void(double seconds)> sleep;
};

}  // namespace kestrune::sim
