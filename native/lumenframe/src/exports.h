// Every function lumenframe exports, and each feature's module clean-up. The
// one table of names (addon.cc) refers to these: a callback without a
// definition fails the link, and the JavaScript tests hold the exact list of
// exported names in order, so none can be left out unnoticed.
#pragma once

#include <napi.h>

namespace kestrune::lumenframe {

// Each is written against node-addon-api (Napi::Value f(const
// Napi::CallbackInfo&)) and enters the table through addon::bound<&f>.

// window_functions.cc
Napi::Value setWindowCornerRadius(const Napi::CallbackInfo& info);
Napi::Value getWindowCornerRadius(const Napi::CallbackInfo& info);
Napi::Value setWindowExcludedFromWindowsMenu(const Napi::CallbackInfo& info);
Napi::Value setWindowKeyboardFocus(const Napi::CallbackInfo& info);
// notch_file_drop.cc
Napi::Value installNotchFileDropTarget(const Napi::CallbackInfo& info);
Napi::Value uninstallNotchFileDropTarget(const Napi::CallbackInfo& info);
Napi::Value syncNotchFileDropTargetFrame(const Napi::CallbackInfo& info);
Napi::Value setNotchFileDropActivationRect(const Napi::CallbackInfo& info);
// open_file_panel.cc
Napi::Value nativeOpenFilePanel(const Napi::CallbackInfo& info);
// glass_exports.cc
Napi::Value installNotchLiquidGlass(const Napi::CallbackInfo& info);
Napi::Value syncNotchLiquidGlass(const Napi::CallbackInfo& info);
Napi::Value armPreparedNotchLiquidGlass(const Napi::CallbackInfo& info);
Napi::Value getNotchLiquidGlassHealth(const Napi::CallbackInfo& info);
Napi::Value uninstallNotchLiquidGlass(const Napi::CallbackInfo& info);
Napi::Value installSideNotchLiquidGlass(const Napi::CallbackInfo& info);
Napi::Value syncSideNotchLiquidGlass(const Napi::CallbackInfo& info);
Napi::Value uninstallSideNotchLiquidGlass(const Napi::CallbackInfo& info);
Napi::Value installNotificationMaterials(const Napi::CallbackInfo& info);
Napi::Value syncNotificationMaterials(const Napi::CallbackInfo& info);
Napi::Value uninstallNotificationMaterials(const Napi::CallbackInfo& info);
// system_functions.cc
Napi::Value performHapticFeedback(const Napi::CallbackInfo& info);
Napi::Value beginGlobalShortcutActivity(const Napi::CallbackInfo& info);
Napi::Value endGlobalShortcutActivity(const Napi::CallbackInfo& info);
Napi::Value installGetUrlHandler(const Napi::CallbackInfo& info);
Napi::Value drainPendingUrls(const Napi::CallbackInfo& info);

// Module clean-ups: each releases its feature's state while the environment
// is still alive.
struct Module;
void releaseNotchFileDrop(Module& module);
void releaseGlassSurfaces(Module& module);
void releaseSystemServices(Module& module);

}  // namespace kestrune::lumenframe
