// One implementation of each platform area, built once by main and handed
// down by reference. Component code never constructs or looks up a platform
// object on its own.
#pragma once

#include <memory>

#include "kestrune/platform/dispatcher.h"
#include "kestrune/platform/event_store.h"
#include "kestrune/platform/accessibility.h"
#include "kestrune/platform/hid_events.h"
#include "kestrune/platform/image_canvas.h"
#include "kestrune/platform/media_remote.h"
#include "kestrune/platform/platform_error.h"
#include "kestrune/platform/screen.h"
#include "kestrune/platform/window_list.h"
#include "kestrune/platform/workspace.h"
#include "kestrune/platform/process_info.h"

namespace kestrune::platform {

struct Platform {
  std::unique_ptr<MediaRemoteLoader> mediaRemote;
  std::unique_ptr<HidEvents> hidEvents;
  // The desktop: other applications' user interfaces, the window server's
  // list, the workspace and the main screen.
  std::unique_ptr<Accessibility> accessibility;
  std::unique_ptr<WindowList> windowList;
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<Screen> screen;
  // Built apart by createImageCanvases (image_canvas.h), by programs that draw.
  std::unique_ptr<ImageCanvases> imageCanvases;
  // Built apart by createEventStores (event_store.h), by the calendar tool.
  std::unique_ptr<EventStores> eventStores;
  std::unique_ptr<ProcessInfo> processInfo;

  // Keeps backend-wide state (the simulated world, its logs) alive.
  std::shared_ptr<void> backend;
};

// The groups of areas a program can ask for. A one-shot program starts many
// times a minute, so it builds only what it uses; the members of the other
// groups stay null.
enum PlatformAreas : unsigned {
  kMediaKeyAreas = 1u << 0,  // mediaRemote, hidEvents
  kDesktopAreas = 1u << 1,   // accessibility, windowList, workspace, screen
  kCalendarAreas = 1u << 3,  // processInfo (event stores: createEventStores)
  kAllAreas = ~0u,
};

// Builds the platform of this build. `mainThread` is where notifications are
// delivered; programs without a main loop pass null. Throws PlatformError
// when the backend cannot start (the stand-in's world file is unreadable, for
// instance).
std::unique_ptr<Platform> createPlatform(MainDispatcher* mainThread, unsigned areas = kAllAreas);

}  // namespace kestrune::platform
