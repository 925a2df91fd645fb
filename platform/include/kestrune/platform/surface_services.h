// The platform areas the glass surfaces use, reached from the addon's
// attachment to the platform (addon_platform.h).
#pragma once

#include "kestrune/platform/addon_platform.h"
#include "kestrune/platform/frame_timing.h"
#include "kestrune/platform/layers.h"
#include "kestrune/platform/materials.h"
#include "kestrune/platform/notifications.h"
#include "kestrune/platform/paths.h"

namespace kestrune::platform {

struct SurfaceServices {
  Paths& paths;
  CoreAnimation& animation;
  Materials& materials;
  NotificationCenters& notifications;
  FrameTiming& frames;
};

// Valid while the attachment lasts. Throws std::runtime_error when the
// platform cannot provide them.
SurfaceServices surfaceServices(AddonPlatform& platform);

}  // namespace kestrune::platform
