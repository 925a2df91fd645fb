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
Napi::Value SetWindowCornerRadius(const Napi::CallbackInfo& info);
Napi::Value GetWindowCornerRadius(const Napi::CallbackInfo& info);
Napi::Value SetWindowExcludedFromWindowsMenu(const Napi::CallbackInfo& info);
Napi::Value SetWindowKeyboardFocus(const Napi::CallbackInfo& info);
// notch_file_drop.cc
Napi::Value InstallNotchFileDropTarget(const Napi::CallbackInfo& info);
Napi::Value UninstallNotchFileDropTarget(const Napi::CallbackInfo& info);
Napi::Value SyncNotchFileDropTargetFrame(const Napi::CallbackInfo& info);
Napi::Value SetNotchFileDropActivationRect(const Napi::CallbackInfo& info);
// open_file_panel.cc
Napi::Value NativeOpenFilePanel(const Napi::CallbackInfo& info);
// glass_exports.cc
Napi::Value InstallNotchLiquidGlass(const Napi::CallbackInfo& info);
Napi::Value SyncNotchLiquidGlass(const Napi::CallbackInfo& info);
Napi::Value ArmPreparedNotchLiquidGlass(const Napi::CallbackInfo& info);
Napi::Value GetNotchLiquidGlassHealth(const Napi::CallbackInfo& info);
Napi::Value UninstallNotchLiquidGlass(const Napi::CallbackInfo& info);
Napi::Value InstallSideNotchLiquidGlass(const Napi::CallbackInfo& info);
Napi::Value SyncSideNotchLiquidGlass(const Napi::CallbackInfo& info);
Napi::Value UninstallSideNotchLiquidGlass(const Napi::CallbackInfo& info);
Napi::Value InstallNotificationMaterials(const Napi::CallbackInfo& info);
Napi::Value SyncNotificationMaterials(const Napi::CallbackInfo& info);
Napi::Value UninstallNotificationMaterials(const Napi::CallbackInfo& info);
// system_functions.cc
Napi::Value PerformHapticFeedback(const Napi::CallbackInfo& info);
Napi::Value BeginGlobalShortcutActivity(const Napi::CallbackInfo& info);
Napi::Value EndGlobalShortcutActivity(const Napi::CallbackInfo& info);
Napi::Value InstallGetURLHandler(const Napi::CallbackInfo& info);
Napi::Value DrainPendingURLs(const Napi::CallbackInfo& info);

// Module clean-ups: each releases its feature's state while the environment
// is still alive.
struct Module;
void releaseNotchFileDrop(Module& module);
void releaseGlassSurfaces(Module& module);
void releaseSystemServices(Module& module);

}  // namespace kestrune::lumenframe
