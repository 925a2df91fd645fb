// The stand-in areas of the glass surfaces (paths, Core Animation, materials,
// notification centres, frame timing), one set per process beside the
// simulated application kit, and a description of a view tree with what
// these areas keep (shape paths, glass paths, shadows, materials) for tests.
#pragma once

#include <memory>

#include "kestrune/support/json.h"
#include "platform/sim/addon/sim_addon_context.h"
#include "platform/sim/addon/surfaces/sim_core_animation.h"
#include "platform/sim/addon/surfaces/sim_frame_timing.h"
#include "platform/sim/addon/surfaces/sim_materials.h"
#include "platform/sim/addon/surfaces/sim_notifications.h"
#include "platform/sim/addon/surfaces/sim_paths.h"

namespace kestrune::sim {

class SimSurfaces {
 public:
  // Made on first use, kept for the process lifetime.
  static SimSurfaces& instance(SimAddonContext& context);

  SimPaths& paths() { return paths_; }
  SimCoreAnimation& animation() { return animation_; }
  SimMaterials& materials() { return materials_; }
  SimNotificationCenters& notifications() { return notifications_; }
  SimFrameTiming& frames() { return frames_; }

  // A node's description (SimNode::describe) with the areas' values added to
  // every object in it: "material" for views, "shadow" for layers.
  Json annotate(Json tree) const;
  // Transactions, glass paths set and frame firings so far.
  Json counters() const;

 private:
  SimSurfaces(SimAddonContext& context, std::shared_ptr<SimAppKit> kit);

  SimPaths paths_;
  SimCoreAnimation animation_;
  SimMaterials materials_;
  SimNotificationCenters notifications_;
  SimFrameTiming frames_;
};

}  // namespace kestrune::sim
