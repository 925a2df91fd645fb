// lumenframe's module: the table of exported functions and what every
// feature's functions share (the environment and the platform). Each feature
// file registers its callbacks by JavaScript name, plus a clean-up that
// releases its module state while the environment is still alive:
//
//   LUMENFRAME_EXPORTS(haptics, {{"performHapticFeedback", &PerformHapticFeedback}});
//   LUMENFRAME_CLEANUP(deepLinks, &releaseDeepLinkState);
//
// The exports object gets the functions in the order of kExportOrder.
#pragma once

#include <node_api.h>

#include <initializer_list>
#include <map>
#include <string_view>
#include <vector>

#include "kestrune/addon/environment.h"
#include "kestrune/platform/addon_platform.h"
#include "kestrune/platform/appkit.h"

namespace kestrune::lumenframe {

inline constexpr std::string_view kExportOrder[] = {
    "setWindowCornerRadius",
    "getWindowCornerRadius",
    "setWindowExcludedFromWindowsMenu",
    "setWindowKeyboardFocus",
    "installNotchFileDropTarget",
    "uninstallNotchFileDropTarget",
    "syncNotchFileDropTargetFrame",
    "setNotchFileDropActivationRect",
    "openFilePanel",
    "installNotchLiquidGlass",
    "syncNotchLiquidGlass",
    "armPreparedNotchLiquidGlass",
    "getNotchLiquidGlassHealth",
    "uninstallNotchLiquidGlass",
    "installSideNotchLiquidGlass",
    "syncSideNotchLiquidGlass",
    "uninstallSideNotchLiquidGlass",
    "installNotificationMaterials",
    "syncNotificationMaterials",
    "uninstallNotificationMaterials",
    "performHapticFeedback",
    "beginGlobalShortcutActivity",
    "endGlobalShortcutActivity",
    "installGetURLHandler",
    "drainPendingURLs",
};

struct ExportRegistry {
  using Cleanup = void (*)();
  static std::map<std::string_view, napi_callback>& callbacks();
  static std::vector<Cleanup>& cleanups();
  static bool add(std::initializer_list<std::pair<std::string_view, napi_callback>> entries);
  static bool addCleanup(Cleanup cleanup);
};

#define LUMENFRAME_EXPORTS(group, ...)                          \
  namespace {                                                   \
  [[maybe_unused]] const bool exports_##group =                 \
      ::kestrune::lumenframe::ExportRegistry::add(__VA_ARGS__); \
  }
#define LUMENFRAME_CLEANUP(group, function)                         \
  namespace {                                                       \
  [[maybe_unused]] const bool cleanup_##group =                     \
      ::kestrune::lumenframe::ExportRegistry::addCleanup(function); \
  }

// What the loaded module works with; valid from load until the environment's
// clean-up, and only on the JavaScript thread.
struct Module {
  napi_env env;
  platform::AddonPlatform& platform;
  platform::AppKitServices appkit;
};

// The loaded module, or null before the load and after the clean-up.
Module* loadedModule();

// Sets up the module (attaches the platform, registers the clean-up) and
// defines the exported functions. Throws std::runtime_error when the platform
// cannot start.
napi_value initLumenframe(napi_env env, napi_value exports, addon::AddonInstance& instance);

// Writes one "[lumenframe] " diagnostic line to standard error.
void diagnostic(std::string_view line);

}  // namespace kestrune::lumenframe
