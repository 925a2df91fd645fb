#include "platform/sim/process_info/sim_process_info.h"
#include "platform/sim/sim_backend.h"

#include <cstdio>
#include <tuple>

namespace kestrune::sim {

SimProcessInfo::SimProcessInfo(const SimContext& context) {
  auto text = stringMember(context.world.section("system"), "osVersion");
  if (!text) return;
  platform::OperatingSystemVersion v;
  if (std::sscanf(text->c_str(), "%d.%d.%d", &v.major, &v.minor, &v.patch) >= 1) version_ = v;
}

bool SimProcessInfo::isOperatingSystemAtLeast(platform::OperatingSystemVersion v) const {
  return std::tie(version_.major, version_.minor, version_.patch) >=
         std::tie(v.major, v.minor, v.patch);
}

}  // namespace kestrune::sim

namespace kestrune::platform {

std::unique_ptr<ProcessInfo> createProcessInfo(Backend& backend) {
  return std::make_unique<sim::SimProcessInfo>(*sim::SimBackend::of(backend).context());
}

}  // namespace kestrune::platform
