#include "platform/sim/addon/appkit/sim_appkit_instance.h"

#include <chrono>
#include "kestrune/platform/appkit.h"

#include "platform/sim/addon/appkit/sim_drag.h"
#include "platform/sim/addon/sim_addon_platform.h"

namespace kestrune::sim {

namespace {

struct Instance {
  std::shared_ptr<SimAppKit> kit;
  Json appliedAppKit;
  Json appliedSystem;
};

Instance& instance() {
  static auto* kept = new Instance;  // never destroyed: objects outlive static destructors
  return *kept;
}

void follow(SimAddonContext& context) {
  auto& held = instance();
  Json system = context.section("system");
  if (system != held.appliedSystem) {
    held.kit->setOsVersion(stringMember(system, "osVersion").value_or("15.0"));
    held.appliedSystem = system;
  }
  Json appkit = context.section("appkit");
  if (appkit != held.appliedAppKit) {
    held.kit->configure(appkit);  // a malformed section throws WorldError to the caller
    held.appliedAppKit = appkit;
  }
}

}  // namespace

SimAppKit& simAppKit(SimAddonContext& context) {
  auto& held = instance();
  if (held.kit) return *held.kit;
  SimAppKitHooks hooks;
  hooks.record = [&context](Json action) { context.record(std::move(action)); };
  hooks.check = [&context](std::string_view op) { context.faults().check(op); };
  hooks.advance = [&context](std::int64_t ns) {
    context.mainQueue().advance(std::chrono::nanoseconds(ns));
  };
  hooks.live = [&context](const std::string& kind, const void* object, bool added) {
    if (added)
      context.live().add(kind, object);
    else
      context.live().remove(kind, object);
  };
  Json world = Json::object();
  world["system"] = context.section("system");
  world["appkit"] = context.section("appkit");
  held.kit = SimAppKit::create(world, std::move(hooks));
  held.appliedSystem = world["system"];
  held.appliedAppKit = world["appkit"];
  context.subscribe([&context] { follow(context); });
  return *held.kit;
}

}  // namespace kestrune::sim

namespace kestrune::platform {

AppKitServices appKitServices(AddonPlatform& platform) {
  auto& kit = sim::simAppKit(sim::simContextOf(platform));
  return {kit,           kit,          kit, kit, kit.haptics(), kit.activities(), kit.appleEvents(),
          kit.simDrag(), kit.simDrag()};
}

}  // namespace kestrune::platform
