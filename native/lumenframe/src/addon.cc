// The entry of lumenframe.node.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kestrune/addon/environment.h"
#include "kestrune/addon/module_entry.h"
#include "native/lumenframe/src/exports.h"
#include "native/lumenframe/src/module.h"

namespace kestrune::lumenframe {
// The exports object gets the functions in this order.
constexpr addon::ExportedFunction kExports[] = {
    {"setWindowCornerRadius", &addon::bound<&SetWindowCornerRadius>},
    {"getWindowCornerRadius", &addon::bound<&GetWindowCornerRadius>},
    {"setWindowExcludedFromWindowsMenu", &addon::bound<&SetWindowExcludedFromWindowsMenu>},
    {"setWindowKeyboardFocus", &addon::bound<&SetWindowKeyboardFocus>},
    {"installNotchFileDropTarget", &addon::bound<&InstallNotchFileDropTarget>},
    {"uninstallNotchFileDropTarget", &addon::bound<&UninstallNotchFileDropTarget>},
    {"syncNotchFileDropTargetFrame", &addon::bound<&SyncNotchFileDropTargetFrame>},
    {"setNotchFileDropActivationRect", &addon::bound<&SetNotchFileDropActivationRect>},
    {"openFilePanel", &addon::bound<&NativeOpenFilePanel>},
    {"installNotchLiquidGlass", &addon::bound<&InstallNotchLiquidGlass>},
    {"syncNotchLiquidGlass", &addon::bound<&SyncNotchLiquidGlass>},
    {"armPreparedNotchLiquidGlass", &addon::bound<&ArmPreparedNotchLiquidGlass>},
    {"getNotchLiquidGlassHealth", &addon::bound<&GetNotchLiquidGlassHealth>},
    {"uninstallNotchLiquidGlass", &addon::bound<&UninstallNotchLiquidGlass>},
    {"installSideNotchLiquidGlass", &addon::bound<&InstallSideNotchLiquidGlass>},
    {"syncSideNotchLiquidGlass", &addon::bound<&SyncSideNotchLiquidGlass>},
    {"uninstallSideNotchLiquidGlass", &addon::bound<&UninstallSideNotchLiquidGlass>},
    {"installNotificationMaterials", &addon::bound<&InstallNotificationMaterials>},
    {"syncNotificationMaterials", &addon::bound<&SyncNotificationMaterials>},
    {"uninstallNotificationMaterials", &addon::bound<&UninstallNotificationMaterials>},
    {"performHapticFeedback", &addon::bound<&PerformHapticFeedback>},
    {"beginGlobalShortcutActivity", &addon::bound<&BeginGlobalShortcutActivity>},
    {"endGlobalShortcutActivity", &addon::bound<&EndGlobalShortcutActivity>},
    {"installGetURLHandler", &addon::bound<&InstallGetURLHandler>},
    {"drainPendingURLs", &addon::bound<&DrainPendingURLs>},
};

// Run at the start of the environment's clean-up, while the platform is attached.
constexpr void (*kCleanups[])(Module&) = {&releaseNotchFileDrop, &releaseGlassSurfaces,
                                          &releaseSystemServices};

void diagnostic(std::string_view line) {
  std::string text = "[lumenframe] ";
  text.append(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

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
