// The simulated platform loaded with a given world, and the accessibility
// interface that passes every request through, for tests and benchmarks that
// watch or alter a few requests.
#pragma once

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "forwarding_accessibility.h"
#include "kestrune/platform/platform.h"
#include "kestrune/support/json.h"

namespace kestrune::glintscope::testworld {

inline std::unique_ptr<platform::Platform> platformFor(const Json& world) {
  std::string path = "/tmp/glintscope_world_" + std::to_string(getpid()) + ".json";
  std::ofstream(path) << world.dump();
  setenv("KESTRUNE_SIM_WORLD", path.c_str(), 1);
  auto p = platform::createPlatform(nullptr);
  unlink(path.c_str());
  return p;
}

using glintscope::ForwardingAccessibility;

}  // namespace kestrune::glintscope::testworld
