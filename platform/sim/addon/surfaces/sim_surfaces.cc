#include "platform/sim/addon/surfaces/sim_surfaces.h"

#include "kestrune/platform/surface_services.h"
#include "platform/sim/addon/appkit/sim_appkit_instance.h"
#include "platform/sim/addon/sim_addon_platform.h"

namespace kestrune::sim {

SimSurfaces::SimSurfaces(SimAddonContext& context, std::shared_ptr<SimAppKit> kit)
    : paths_(context),
      animation_(context, kit),
      materials_(context, kit),
      notifications_(context),
      frames_(context) {
  // The application's activation reaches observers as the system posts it.
  kit->addActiveObserver([this](bool active) {
    notifications_.post(active ? platform::kApplicationDidBecomeActiveNotification
                               : platform::kApplicationDidResignActiveNotification);
  });
}

SimSurfaces& SimSurfaces::instance(SimAddonContext& context) {
  static SimSurfaces* kept = nullptr;  // never destroyed, like the context
  if (kept == nullptr) {
    auto kit = simAppKit(context).shared_from_this();
    kept = new SimSurfaces(context, std::move(kit));
  }
  return *kept;
}

namespace {

void annotateNode(const SimSurfaces& surfaces, Json& node) {
  if (!node.is_object()) return;
  if (auto id = node.find("id"); id != node.end() && id->is_number_unsigned()) {
    const auto objectId = id->get<std::uint64_t>();
    auto& self = const_cast<SimSurfaces&>(surfaces);
    if (Json material = self.materials().describe(objectId); !material.is_null())
      node["material"] = material;
    if (Json shadow = self.animation().describeShadow(objectId); !shadow.is_null())
      node["shadow"] = shadow;
  }
  for (auto& [key, value] : node.items()) {
    if (value.is_object()) {
      annotateNode(surfaces, value);
    } else if (value.is_array()) {
      for (auto& element : value) annotateNode(surfaces, element);
    }
  }
}

}  // namespace

Json SimSurfaces::annotate(Json tree) const {
  annotateNode(*this, tree);
  return tree;
}

Json SimSurfaces::counters() const {
  const TransactionStats& t = animation_.stats();
  return {{"transactions",
           {{"depth", t.depth},
            {"commits", t.commits},
            {"commitsWithActionsDisabled", t.commitsWithActionsDisabled},
            {"implicitChanges", t.implicitChanges}}},
          {"glassPathsSet", materials_.glassPathsSet()},
          {"frameFirings", frames_.firings()},
          {"observers", notifications_.describe()}};
}

}  // namespace kestrune::sim

namespace kestrune::platform {

SurfaceServices surfaceServices(AddonPlatform& platform) {
  auto& s = sim::SimSurfaces::instance(sim::simContextOf(platform));
  return {s.paths(), s.animation(), s.materials(), s.notifications(), s.frames()};
}

}  // namespace kestrune::platform
