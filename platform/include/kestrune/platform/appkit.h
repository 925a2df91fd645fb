// The application-kit areas an addon uses for the host's windows and for the
// services around them, reached from the addon's attachment to the platform
// (addon_platform.h).
#pragma once

#include "kestrune/platform/addon_platform.h"
#include "kestrune/platform/apple_events.h"
#include "kestrune/platform/application.h"
#include "kestrune/platform/drag_and_drop.h"
#include "kestrune/platform/haptics.h"
#include "kestrune/platform/objc_runtime.h"
#include "kestrune/platform/open_panel.h"
#include "kestrune/platform/process_activities.h"
#include "kestrune/platform/process_info.h"
#include "kestrune/platform/views.h"

namespace kestrune::platform {

struct AppKitServices {
  ObjectRuntime& runtime;
  WindowSystem& windows;
  Application& application;
  ProcessInfo& processInfo;
  Haptics& haptics;
  ProcessActivities& activities;
  AppleEvents& appleEvents;
  DragAndDrop& dragAndDrop;
  OpenPanels& openPanels;
};

// Valid while the attachment lasts. Throws std::runtime_error when the
// platform cannot provide them (the stand-in: a malformed "appkit" section).
AppKitServices appKitServices(AddonPlatform& platform);

}  // namespace kestrune::platform
