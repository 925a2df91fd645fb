// The running system's version, from the world section "system"
// (docs/world.md).
#pragma once

#include <memory>

#include "kestrune/platform/process_info.h"
#include "platform/sim/sim_context.h"

namespace kestrune::sim {

class SimProcessInfo : public platform::ProcessInfo {
 public:
  explicit SimProcessInfo(const SimContext& context);
  bool isOperatingSystemAtLeast(platform::OperatingSystemVersion version) const override;

 private:
  platform::OperatingSystemVersion version_{15, 0, 0};
};

}  // namespace kestrune::sim
