// The entry of lumenframe.node.
#include <memory>

#include "kestrune/addon/environment.h"
#include "kestrune/addon/module_entry.h"
#include "native/lumenframe/src/exports.h"
#include "native/lumenframe/src/module.h"

namespace kestrune::lumenframe {
// The exports object gets the functions in this order.
constexpr addon::ExportedFunction kExports[] = {
    {"setWindowCornerRadius", &addon::bound<&setWindowCornerRadius>},
    {"getWindowCornerRadius", &addon::bound<&getWindowCornerRadius>},
    {"setWindowExcludedFromWindowsMenu", &addon::bound<&setWindowExcludedFromWindowsMenu>},
    {"setWindowKeyboardFocus", &addon::bound<&setWindowKeyboardFocus>},
    {"installNotchFileDropTarget", &addon::bound<&installNotchFileDropTarget>},
    {"uninstallNotchFileDropTarget", &addon::bound<&uninstallNotchFileDropTarget>},
    {"syncNotchFileDropTargetFrame", &addon::bound<&syncNotchFileDropTargetFrame>},
    {"setNotchFileDropActivationRect", &addon::bound<&setNotchFileDropActivationRect>},
    {"openFilePanel", &addon::bound<&nativeOpenFilePanel>},
    {"installNotchLiquidGlass", &addon::bound<&installNotchLiquidGlass>},
    {"syncNotchLiquidGlass", &addon::bound<&syncNotchLiquidGlass>},
    {"armPreparedNotchLiquidGlass", &addon::bound<&armPreparedNotchLiquidGlass>},
    {"getNotchLiquidGlassHealth", &addon::bound<&getNotchLiquidGlassHealth>},
    {"uninstallNotchLiquidGlass", &addon::bound<&uninstallNotchLiquidGlass>},
    {"installSideNotchLiquidGlass", &addon::bound<&installSideNotchLiquidGlass>},
    {"syncSideNotchLiquidGlass", &addon::bound<&syncSideNotchLiquidGlass>},
    {"uninstallSideNotchLiquidGlass", &addon::bound<&uninstallSideNotchLiquidGlass>},
    {"installNotificationMaterials", &addon::bound<&installNotificationMaterials>},
    {"syncNotificationMaterials", &addon::bound<&syncNotificationMaterials>},
    {"uninstallNotificationMaterials", &addon::bound<&uninstallNotificationMaterials>},
    {"performHapticFeedback", &addon::bound<&performHapticFeedback>},
    {"beginGlobalShortcutActivity", &addon::bound<&beginGlobalShortcutActivity>},
    {"endGlobalShortcutActivity", &addon::bound<&endGlobalShortcutActivity>},
    {"installGetURLHandler", &addon::bound<&installGetUrlHandler>},
    {"drainPendingURLs", &addon::bound<&drainPendingUrls>},
};

// Run at the start of the environment's clean-up, while the platform is attached.
constexpr void (*kCleanups[])(Module&) = {&releaseNotchFileDrop, &releaseGlassSurfaces,
                                          &releaseSystemServices};

napi_value initLumenframe(napi_env env, napi_value exports, addon::AddonInstance& instance) {
  auto& platform = instance.platform();
  // Released in the environment's clean-up: every feature's state first.
  std::shared_ptr<Module> module(new Module{env, platform, platform::appKitServices(platform)},
                                 [](Module* released) {
                                   for (auto cleanup : kCleanups) cleanup(*released);
                                   delete released;
                                 });
  instance.setState(module);
  addon::defineFunctions(env, exports, kExports);
  return exports;
}

}  // namespace kestrune::lumenframe

KESTRUNE_ADDON_MODULE("lumenframe", kestrune::lumenframe::initLumenframe)
