// The stand-in's desktop areas loaded from a world given in code, for tests
// and benchmarks that run component logic in-process rather than a program.
#pragma once

#include <memory>
#include <string>

#include "kestrune/platform/accessibility.h"
#include "kestrune/platform/screen.h"
#include "kestrune/platform/window_list.h"
#include "kestrune/platform/workspace.h"
#include "kestrune/support/json.h"

namespace kestrune::testing {

struct DesktopPlatform {
  std::unique_ptr<platform::Accessibility> accessibility;
  std::unique_ptr<platform::WindowList> windowList;
  std::unique_ptr<platform::Workspace> workspace;
  std::unique_ptr<platform::Screen> screen;
};

// No main thread: notifications are not delivered. Throws PlatformError for
// a world the stand-in refuses.
DesktopPlatform desktopPlatformFor(const Json& world);
DesktopPlatform desktopPlatformFor(const std::string& worldText);

}  // namespace kestrune::testing
