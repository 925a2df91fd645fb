// Every function lumenframe exports, and each feature's module clean-up. The
// one table of names (addon.cc) refers to these: a callback without a
// definition fails the link, and the JavaScript tests hold the exact list of
// exported names in order, so none can be left out unnoticed.
#pragma once

#include <node_api.h>

namespace kestrune::lumenframe {

// window_functions.cc
napi_value SetWindowCornerRadius(napi_env env, napi_callback_info info);
napi_value GetWindowCornerRadius(napi_env env, napi_callback_info info);
napi_value SetWindowExcludedFromWindowsMenu(napi_env env, napi_callback_info info);
napi_value SetWindowKeyboardFocus(napi_env env, napi_callback_info info);
// notch_file_drop.cc
napi_value InstallNotchFileDropTarget(napi_env env, napi_callback_info info);
napi_value UninstallNotchFileDropTarget(napi_env env, napi_callback_info info);
napi_value SyncNotchFileDropTargetFrame(napi_env env, napi_callback_info info);
napi_value SetNotchFileDropActivationRect(napi_env env, napi_callback_info info);
// open_file_panel.cc
napi_value NativeOpenFilePanel(napi_env env, napi_callback_info info);
// glass_exports.cc
napi_value InstallNotchLiquidGlass(napi_env env, napi_callback_info info);
napi_value SyncNotchLiquidGlass(napi_env env, napi_callback_info info);
napi_value ArmPreparedNotchLiquidGlass(napi_env env, napi_callback_info info);
napi_value GetNotchLiquidGlassHealth(napi_env env, napi_callback_info info);
napi_value UninstallNotchLiquidGlass(napi_env env, napi_callback_info info);
napi_value InstallSideNotchLiquidGlass(napi_env env, napi_callback_info info);
napi_value SyncSideNotchLiquidGlass(napi_env env, napi_callback_info info);
napi_value UninstallSideNotchLiquidGlass(napi_env env, napi_callback_info info);
napi_value InstallNotificationMaterials(napi_env env, napi_callback_info info);
napi_value SyncNotificationMaterials(napi_env env, napi_callback_info info);
napi_value UninstallNotificationMaterials(napi_env env, napi_callback_info info);
// system_functions.cc
napi_value PerformHapticFeedback(napi_env env, napi_callback_info info);
napi_value BeginGlobalShortcutActivity(napi_env env, napi_callback_info info);
napi_value EndGlobalShortcutActivity(napi_env env, napi_callback_info info);
napi_value InstallGetURLHandler(napi_env env, napi_callback_info info);
napi_value DrainPendingURLs(napi_env env, napi_callback_info info);

// Module clean-ups: each releases its feature's state while the environment
// is still alive.
struct Module;
void releaseNotchFileDrop(Module& module);
void releaseGlassSurfaces(Module& module);
void releaseSystemServices(Module& module);

}  // namespace kestrune::lumenframe
